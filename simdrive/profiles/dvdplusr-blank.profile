# A blank single-layer DVD+R (Ricoh media ID).
kind = disc
family = dvd
profile = 0x001B
capacity = 2295104
disc_status = blank
book_type = 0xA
part_version = 1
layer_type = 2
media_id = RICOHJPN
media_type_id = R02
media_revision = 3
