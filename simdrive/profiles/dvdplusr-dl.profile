# A dual-layer DVD+R (opposite track path) with one closed session, open for more
# (Mitsubishi media ID).
kind = disc
family = dvd
profile = 0x002B
capacity = 4173824
blocks = 3000000
tracks = 1:0:3000000
disc_status = appendable
layers = 2
layer0_blocks = 2086912
track_path = otp
book_type = 0xE
part_version = 1
layer_type = 2
media_id = MKM
media_type_id = 001
media_revision = 0
