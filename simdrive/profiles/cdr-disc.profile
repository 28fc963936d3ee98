# A recorded 80-minute CD-R: one session, one track, finalised (Taiyo Yuden lead-in).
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
