# A new DVD+RW, never formatted (Ricoh media ID).
kind = disc
family = dvd
profile = 0x001A
erasable = 1
capacity = 2295104
disc_status = blank
book_type = 0x9
part_version = 2
layer_type = 4
media_id = RICOHJPN
media_type_id = W11
media_revision = 1
format_status = unformatted
format_blocks = 2295104
formats = 0x26:2295104:0
