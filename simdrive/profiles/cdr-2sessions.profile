# A finalised CD-R with two sessions of one track each (Mitsubishi lead-in). The second
# session starts 11400 blocks behind the first: lead-out, lead-in and pre-gap.
kind = disc
family = cd
profile = 0x0009
blocks = 311400
tracks = 1:0:200000, 2:211400:100000
disc_status = complete
atip_leadin = 97:34:23
atip_leadout = 79:59:74
atip_subtype = 1
