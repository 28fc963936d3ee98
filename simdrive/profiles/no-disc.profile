# An empty tray.
kind = disc
present = 0
