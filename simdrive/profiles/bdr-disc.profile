# A single-layer BD-R with one closed session, open for more (Matsushita media ID).
kind = disc
family = bd
profile = 0x0041
capacity = 12219392
blocks = 4000000
tracks = 1:0:4000000
disc_status = appendable
media_id = MEI
media_type_id = T02
media_revision = 1
