# A recorded and finalised dual-layer DVD+R (opposite track path, layer 0 ends at LBA
# 2086911) with the error levels of a fair burn: PI rising towards the end, a
# fingerprint on layer 0, a dark spot on layer 1 and a scratch the drive cannot read.
kind = disc
family = dvd
profile = 0x002B
capacity = 4173824
blocks = 4173824
tracks = 1:0:4173824
disc_status = complete
layers = 2
layer0_blocks = 2086912
track_path = otp
book_type = 0xE
part_version = 1
layer_type = 2
media_id = MKM
media_type_id = 001
media_revision = 0
pi_base = 2
pi_rise = 6
pif_base = 0.05
pif_rise = 0.3
error_bursts = 900000:4800:40:3, 3100000:1600:120:9
unreadable = 3600000:64
