# A DVD-ROM drive: reads CDs and DVDs, writes nothing; reports C1/C2 of CDs through its
# block-error counters (F3h).
kind = drive
vendor = SIMDRV
product = DVD-ROM SIM 16X
revision = 1.20
serial = SIM0000DVDROM05
vendor_specific = 05/09/21  00DVDROM05
bus = atapi
latency_us = 300
rate_kib_s = 20000
profiles = 0x0010, 0x0008
features = 0x001E, 0x001F, 0x0108
caps_read = 0x3B
caps_write = 0x00
read_speed_cd = 7056
read_speed_dvd = 22160
vendor_commands = f3
