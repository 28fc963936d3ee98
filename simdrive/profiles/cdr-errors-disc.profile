# A recorded 80-minute CD-R with the error levels of a fair burn: few C1 errors at the
# inner edge, more towards the outer edge, a fingerprint at 33:20 and a scratch near the
# end that the drive cannot read.
kind = disc
family = cd
profile = 0x0009
present = 1
blocks = 359849
tracks = 1:0:359849
disc_status = complete
atip_leadin = 97:24:01
atip_leadout = 79:59:74
atip_subtype = 3
c1_base = 4
c1_rise = 36
c2_base = 0
c2_rise = 1
error_bursts = 150000:1500:220:14, 240000:300:90:2
unreadable = 330000:120
