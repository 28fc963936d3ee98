# A DVD-RW formatted for restricted overwrite: one fixed-packet track (TDK media ID).
kind = disc
family = dvd
profile = 0x0013
erasable = 1
capacity = 2297888
blocks = 2297888
tracks = 1:0:2297888
disc_status = complete
fixed_packet = 16
book_type = 0x3
part_version = 2
layer_type = 4
media_id = TDK502SAKUMA
format_status = formatted
format_blocks = 2297888
formats = 0x10:2297888:16, 0x15:2297888:16
