# A recorded dual-layer BD-R (50 GB; layer 0 ends at LBA 12219391) with the error levels
# of a fair burn: LDC rising towards the end, two bursts and a scratch the drive cannot
# read. Its last LBAs lie beyond what 24 bits hold.
kind = disc
family = bd
profile = 0x0041
capacity = 24438784
blocks = 24438784
tracks = 1:0:24438784
disc_status = complete
layers = 2
layer0_blocks = 12219392
media_id = MEI
media_type_id = T03
media_revision = 1
ldc_base = 8
ldc_rise = 20
bis_base = 0.1
bis_rise = 0.6
error_bursts = 5000000:6400:150:12, 20000000:3200:300:20
unreadable = 18000000:96
