# A CD-R with two closed sessions of 7500 blocks; the second starts behind the first
# session's lead-out (6750), the next lead-in (4500) and the pre-gap (150).
kind = disc
family = cd
profile = 0x0009
present = 1
blocks = 26400
tracks = 1:0:7500, 2:18900:7500
disc_status = appendable
atip_leadin = 97:24:01
atip_leadout = 79:59:74
atip_subtype = 3
c1_base = 6
