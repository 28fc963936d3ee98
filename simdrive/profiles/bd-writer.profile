# A BD writer in a USB case; reports PI/PIF of DVDs and LDC/BIS of BDs through its
# block-error counters (F3h).
kind = drive
vendor = SIMDRV
product = BDRW SIM 12X
revision = 3.02
serial = SIM0000BDRW03
vendor_specific = 09/10/02  0000BDRW03
bus = usb
latency_us = 400
rate_kib_s = 54000
profiles = 0x0008, 0x0009, 0x000A, 0x0010, 0x0011, 0x0013, 0x0014, 0x0015, 0x001A, 0x001B, 0x002B, 0x0040, 0x0041, 0x0042, 0x0043
features = 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0023, 0x0024, 0x0026, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0037, 0x003B, 0x0040, 0x0041, 0x0108
caps_read = 0x3B
caps_write = 0x17
read_speed_cd = 7056
read_speed_dvd = 22160
read_speed_bd = 35960
write_speeds_cd = 7056, 5645, 3528
write_speeds_dvd = 22160, 16620, 11080
write_speeds_bd = 53940, 35960, 26970, 17980, 8990
vendor_commands = f3
# The write features of page 30h: only Sulvane, which is on.
write_features = 0x04
write_features_on = 0x04
