# A blank DVD-R (Mitsubishi media ID).
kind = disc
family = dvd
profile = 0x0011
capacity = 2298496
disc_status = blank
book_type = 0x2
part_version = 5
layer_type = 2
media_id = MCC 03RG20
