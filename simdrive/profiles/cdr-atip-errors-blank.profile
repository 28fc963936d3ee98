# A blank 80-minute CD-R whose pre-groove reads a little worse towards the outer edge,
# with a stretch of poor ATIP at 40:00 (Taiyo Yuden lead-in).
kind = disc
family = cd
profile = 0x0009
disc_status = blank
atip_leadin = 97:24:01
atip_leadout = 79:59:74
atip_subtype = 0
atip_base = 0.5
atip_rise = 3
atip_cont_base = 0.1
atip_cont_rise = 0.6
atip_bursts = 180000:4500:12:4
