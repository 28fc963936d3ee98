# A recorded 80-minute CD-R.
kind = disc
present = 1
blocks = 359849
