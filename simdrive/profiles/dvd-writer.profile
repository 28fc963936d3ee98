# A DVD writer (DVD+R/+RW and DVD-R/-RW, LightScribe) on a SATA bus.
kind = drive
vendor = SIMDRV
product = DVDRW SIM 20X
revision = 2.10
serial = SIM0000DVDRW02
# Its date-code area holds a firmware note, not its serial (SIM0000DVDRW02 above).
vendor_specific = 07/03/14   rev B fw
bus = sata
latency_us = 200
rate_kib_s = 27000
profiles = 0x0008, 0x0009, 0x000A, 0x0010, 0x0011, 0x0013, 0x0014, 0x0015, 0x001A, 0x001B, 0x002B
features = 0x001D, 0x001E, 0x001F, 0x0021, 0x0023, 0x0026, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0037, 0x003B, 0x0108
caps_read = 0x3B
caps_write = 0x17
lightscribe = 1
read_speed_cd = 8467
read_speed_dvd = 22160
write_speeds_cd = 8467, 7056, 5645, 3528
write_speeds_dvd = 27700, 22160, 16620, 11080, 5540
vendor_commands = df, f3
flash_id = 0xC2, 0x14
# Firmware tables and settings: the book types it records on DVD+R/+RW/+R DL (queried
# with the 12-byte generation), the write features of page 30h, the firmware tag, and
# the media the firmware knows (kind, speed, ATIP times or media ID: 10 DVD+R,
# 11 DVD+RW, 12 and 13 DVD-R).
book_type_queries = 12
write_features = 0x26
write_features_on = 0x00
firmware_tag = SDW210
media_list = 1 48 97:24:00/79:59:71; 2 10 97:26:60; 10 16 RICOHJPNR02; 11 8 RICOHJPNW11; 12 16 MCC 03RG20; 13 8 TYG03
