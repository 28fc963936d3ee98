# A blank single-layer DVD+R whose ADIP reads a little worse towards the outer edge, with
# a poor stretch half-way (Ricoh media ID).
kind = disc
family = dvd
profile = 0x001B
capacity = 2295104
disc_status = blank
book_type = 0xA
part_version = 1
layer_type = 2
media_id = RICOHJPN
media_type_id = R02
media_revision = 3
atip_base = 0.2
atip_rise = 1.5
atip_cont_base = 0.05
atip_cont_rise = 0.3
atip_bursts = 1150000:20000:6:2
