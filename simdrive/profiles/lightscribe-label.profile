# The label side of a LightScribe disc (Mitsubishi media ID in mode page 32h).
kind = disc
family = label
profile = 0xFFFF
lightscribe_id = 07 8A 1C 9B 8E 6D 1E 65 27 26 0D 0F 23 79 2B 94
lightscribe_spokes = 400
lightscribe_inner = 11 22 33 44 55 66 77 88 99 AA BB CC DD EE F0 01 12 23 34 45 56 67 78 89 9A AB BC CD DE EF 02 13 24 35 46 57 68 79 8A 9B AC BD CE DF E0 F1
