# A COMBO drive: writes CDs, reads DVDs.
kind = drive
vendor = SIMDRV
product = COMBO SIM 24X
revision = 1.30
serial = SIM0000COMBO06
vendor_specific = 05/02/08  000COMBO06
bus = atapi
latency_us = 280
rate_kib_s = 11000
profiles = 0x0008, 0x0009, 0x000A, 0x0010
features = 0x001D, 0x001E, 0x001F, 0x0021, 0x0023, 0x0026, 0x002D, 0x002E, 0x0037, 0x0108
caps_read = 0x1F
caps_write = 0x07
read_speed_cd = 4234
read_speed_dvd = 11080
write_speeds_cd = 4234, 3528, 2822, 1764
