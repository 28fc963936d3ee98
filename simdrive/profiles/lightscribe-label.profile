# The label side of a LightScribe disc (Mitsubishi media ID in mode page 32h).
kind = disc
family = label
profile = 0xFFFF
lightscribe_id = 07 8A 1C 9B 8E 6D 1E 65 27 26 0D 0F 23 79 2B 94
