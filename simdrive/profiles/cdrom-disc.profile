# A pressed CD-ROM: one data track, no ATIP.
kind = disc
family = cd
profile = 0x0008
blocks = 333000
