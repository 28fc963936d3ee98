# A high-speed CD-RW formatted for packet writing: one track of fixed 32-block packets
# over the whole disc (Ricoh lead-in).
kind = disc
family = cd
profile = 0x000A
erasable = 1
capacity = 295264
blocks = 295264
tracks = 1:0:295264
disc_status = other
fixed_packet = 32
atip_leadin = 97:27:00
atip_leadout = 79:59:74
atip_rw = 1
atip_subtype = 1
format_status = formatted
format_blocks = 295264
formats = 0x10:295264:32
