// The main window's section of a German-like language file whose captions are longer
// than the English ones, for the layout tests and the screenshots.
#pragma once

#include <QByteArray>

// Captions of a German-like translation, longer than the English ones.
inline const QByteArray kLongCaptions =
    "[TfrmMain]\r\n"
    "File1_Caption=&Werkzeuge\r\nEdit1_Caption=&Informationen\r\nHelp1_Caption=&Hilfe\r\n"
    "Driver1_Caption=&Treiber\r\n"
    "pgFun_Tabs[0]=Blockfehlerrate\r\npgFun_Tabs[1]=ATIP-Fehler\r\npgFun_Tabs[2]=Leistung\r\n"
    "lblSpeed0_Caption=Geschwindigkeit\r\nlblSpeed1_Caption=Geschwindigkeit\r\n"
    "lblPISum0_Caption=PI-Summe\r\nlblPOSum0_Caption=PIF-Summe\r\n"
    "lblPIBlocks0_Caption=ECC-Bl\xc3\xb6" "cke\r\nlblPOBlocks0_Caption=ECC-Bl\xc3\xb6" "cke\r\n"
    "chkRmvSP0_Caption=Spitzenwerte automatisch entfernen\r\n"
    "chkRTChart1_Caption=Echtzeitdiagramm w\xc3\xa4hrend der Pr\xc3\xbc" "fung\r\n"
    "chkWrite1_Caption=Vor der Pr\xc3\xbc" "fung beschreiben\r\n"
    "grpRange0_Caption=< Pr\xc3\xbc" "fbereich auf der eingelegten Scheibe >\r\n"
    "optAutoDetect0_Caption=Automatisch erkennen\r\noptAutoDetect1_Caption=Automatisch erkennen\r\n"
    "cmdChkDiscSize0_Caption=Gr\xc3\xb6\xc3\x9f" "e pr\xc3\xbc" "fen\r\n"
    "cmdChkDiscSize1_Caption=Rohgr\xc3\xb6\xc3\x9f" "e pr\xc3\xbc" "fen\r\n"
    "optMSFMode0_Caption=MSF-Modus\r\noptLBAMode0_Caption=LBA-Modus\r\n"
    "optMSFMode1_Caption=MSF-Modus\r\noptLBAMode1_Caption=LBA-Modus\r\n"
    "lblMSFStart0_Caption=Anfang\r\nlblMSFEnd0_Caption=Ende\r\n"
    "lblLBAStart0_Caption=Anfang\r\nlblLBAEnd0_Caption=Ende\r\n"
    "chkWrite2_Caption=\xc3\x9c" "bertragungsrate beim Schreiben\r\n"
    "chkTestWrite_Caption=Nur simulieren\r\n"
    "cmdFullSeek_Caption=Voller Hub\r\ncmd13Seek_Caption=Drittel-Hub\r\n"
    "cmdRandSeek_Caption=Zuf\xc3\xa4llig\r\ncmdLTLSeek_Caption=Schicht zu Schicht\r\n"
    "lblSamplingCap0_Caption=Stichproben -\r\nlblErrorsCap0_Caption=Fehler -\r\n"
    "lblSpeedCap0_Caption=Geschwindigkeit -\r\nlblPositionCap0_Caption=Position -\r\n"
    "lblProgressCap0_Caption=Fortschritt -\r\nlblAvgHead0_Caption=Durchschnitt\r\n"
    "lblTotHead0_Caption=Insgesamt\r\n";
