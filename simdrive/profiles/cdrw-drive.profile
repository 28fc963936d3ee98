# A CD-RW writer on an ATAPI bus.
kind = drive
vendor = SIMDRV
product = CDRW SIM 52X
revision = 1.00
serial = SIM0000CDRW01
bus = atapi
latency_us = 300
rate_kib_s = 7800
profiles = 0x0008, 0x0009, 0x000A
features = 0x001E
caps_read = 0x07
caps_write = 0x07
read_speed_cd = 8467
write_speeds_cd = 9173, 8467, 7056, 5645, 3528, 1764
vendor_commands = df
