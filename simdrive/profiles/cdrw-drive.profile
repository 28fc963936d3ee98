# A CD-RW writer on an ATAPI bus.
kind = drive
vendor = SIMDRV
product = CDRW SIM 52X
revision = 1.00
serial = SIM0000CDRW01
bus = atapi
latency_us = 300
rate_kib_s = 7800
