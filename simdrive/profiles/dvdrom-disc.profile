# A pressed single-layer DVD-ROM, region 1.
kind = disc
family = dvd
profile = 0x0010
blocks = 2298496
book_type = 0x0
part_version = 1
size_rate = 0x02
layer_type = 1
copy_protection = 1
region = 0xFE
