# A CD-ROM drive: reads CDs, writes nothing.
kind = drive
vendor = SIMDRV
product = CDROM SIM 52X
revision = 1.10
serial = SIM0000CDROM04
vendor_specific = 03/11/27  000CDROM04
bus = atapi
latency_us = 250
rate_kib_s = 9000
profiles = 0x0008
features = 0x001E, 0x0108
caps_read = 0x03
caps_write = 0x00
read_speed_cd = 9173
get_performance = 0
