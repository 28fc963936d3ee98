# A blank 80-minute CD-R (Taiyo Yuden lead-in).
kind = disc
family = cd
profile = 0x0009
disc_status = blank
atip_leadin = 97:24:01
atip_leadout = 79:59:74
atip_subtype = 0
