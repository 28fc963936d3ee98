# A BD writer in a USB case.
kind = drive
vendor = SIMDRV
product = BDRW SIM 12X
revision = 3.02
serial = SIM0000BDRW03
bus = usb
latency_us = 400
rate_kib_s = 54000
