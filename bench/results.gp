set terminal pngcairo size 1380,520 font ',10'
set output 'results.png'
set datafile missing 'NaN'
set logscale xy
set xrange [5:20000]
set yrange [0.373145:138.66]
set xlabel 'entries in the store'
set ylabel 'median time (ms)'
set grid
set key top left
set multiplot layout 1,3 title 'Time per command against store size'
set title 'tarvenix'
plot 'results.dat' index 0 using 1:2 with linespoints lw 2 title 'ADD new', \
     'results.dat' index 0 using 1:3 with linespoints lw 2 title 'ADD existing', \
     'results.dat' index 0 using 1:4 with linespoints lw 2 title 'DEL existing', \
     'results.dat' index 0 using 1:5 with linespoints lw 2 title 'CHANGE existing', \
     'results.dat' index 0 using 1:6 with linespoints lw 2 title 'CHANGE new', \
     'results.dat' index 0 using 1:7 with linespoints lw 2 title 'usage', \
     'results.dat' index 0 using 1:8 with linespoints lw 2 title 'MERGE'
set title 'sqlite3 rollback'
plot 'results.dat' index 1 using 1:2 with linespoints lw 2 title 'ADD new', \
     'results.dat' index 1 using 1:3 with linespoints lw 2 title 'ADD existing', \
     'results.dat' index 1 using 1:4 with linespoints lw 2 title 'DEL existing', \
     'results.dat' index 1 using 1:5 with linespoints lw 2 title 'CHANGE existing', \
     'results.dat' index 1 using 1:6 with linespoints lw 2 title 'CHANGE new', \
     'results.dat' index 1 using 1:7 with linespoints lw 2 title 'usage', \
     'results.dat' index 1 using 1:8 with linespoints lw 2 title 'MERGE'
set title 'sqlite3 WAL'
plot 'results.dat' index 2 using 1:2 with linespoints lw 2 title 'ADD new', \
     'results.dat' index 2 using 1:3 with linespoints lw 2 title 'ADD existing', \
     'results.dat' index 2 using 1:4 with linespoints lw 2 title 'DEL existing', \
     'results.dat' index 2 using 1:5 with linespoints lw 2 title 'CHANGE existing', \
     'results.dat' index 2 using 1:6 with linespoints lw 2 title 'CHANGE new', \
     'results.dat' index 2 using 1:7 with linespoints lw 2 title 'usage', \
     'results.dat' index 2 using 1:8 with linespoints lw 2 title 'MERGE'
unset multiplot
