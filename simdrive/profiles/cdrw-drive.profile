# A CD-RW writer on an ATAPI bus.
kind = drive
vendor = SIMDRV
product = CDRW SIM 52X
revision = 1.00
serial = SIM0000CDRW01
vendor_specific = 04/06/15  0000CDRW01
bus = atapi
latency_us = 300
rate_kib_s = 7800
profiles = 0x0008, 0x0009, 0x000A
features = 0x001D, 0x001E, 0x0021, 0x0023, 0x0026, 0x002D, 0x002E, 0x0037, 0x0108
caps_read = 0x07
caps_write = 0x07
read_speed_cd = 8467
write_speeds_cd = 9173, 8467, 7056, 5645, 3528, 1764
vendor_commands = df
flash_id = 0x1F, 0x13
# An older interface: ATA-2 to ATA/ATAPI-4, Ultra DMA modes 0 to 2.
identify_w80 = 0x001C
identify_w88 = 0x0407
# Firmware tables and settings: the media the firmware knows (kind, speed, ATIP times:
# 1 CD-R, 2 CD-RW, 3 LS-CDR, 4 US-RW, 5 HS-RW), and the write features of page 30h
# (Pelmora can be switched off, and is).
media_list = 1 48 97:24:00/79:59:71; 1 52 97:26:60/79:59:71; 1 40 97:27:00/79:59:74; 2 10 97:26:60; 5 24 97:24:00/74:59:72; 4 32 97:26:60; 3 48 97:24:00/79:59:71
write_features = 0x20
write_features_on = 0x20
