# A high-speed CD-RW with one closed session, open for another (Ricoh lead-in).
kind = disc
family = cd
profile = 0x000A
erasable = 1
blocks = 50000
tracks = 1:0:50000
disc_status = appendable
atip_leadin = 97:27:00
atip_leadout = 79:59:74
atip_rw = 1
atip_subtype = 1
format_status = unformatted
formats = 0x10:295264:32
