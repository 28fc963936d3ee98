# A DVD writer on a SATA bus.
kind = drive
vendor = SIMDRV
product = DVDRW SIM 20X
revision = 2.10
serial = SIM0000DVDRW02
bus = sata
latency_us = 200
rate_kib_s = 27000
