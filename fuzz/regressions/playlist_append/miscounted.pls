[playlist]
NumberOfEntries=3
File1=/m/a.mp3
File2=/m/b.mp3
Length1=-1
