<* The help of the sample application: the source napoveda.hlp is built
   into napoveda.xhl, which F1 then shows on the screens of the menu bar
   (topic 1, with references to the others). *>
trhlp napoveda
.help napoveda,0
