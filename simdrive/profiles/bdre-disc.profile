# A formatted single-layer BD-RE with the default spare areas, 12288 clusters of them
# (Sony media ID).
kind = disc
family = bd
profile = 0x0043
erasable = 1
capacity = 11826176
blocks = 11826176
tracks = 1:0:11826176
disc_status = complete
media_id = SONY
media_type_id = NS1
media_revision = 1
format_status = formatted
format_blocks = 11826176
formats = 0x30:11826176:0x3000, 0x31:12088320:0
spare_blocks = 12288
