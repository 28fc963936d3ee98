# A blank DVD-RW in sequential recording mode, never formatted (TDK media ID).
kind = disc
family = dvd
profile = 0x0014
erasable = 1
capacity = 2297888
disc_status = blank
book_type = 0x3
part_version = 2
layer_type = 4
media_id = TDK502SAKUMA
format_status = unformatted
format_blocks = 2297888
formats = 0x10:2297888:16, 0x15:2297888:16
