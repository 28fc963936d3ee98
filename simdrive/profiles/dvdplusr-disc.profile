# A recorded single-layer DVD+R.
kind = disc
present = 1
blocks = 2295104
