#!/bin/sh
# Makes the screens and sample images of the sbmark experiment with
# ImageMagick: intro.bmp and thanks.bmp (the observer's instructions) and
# three small pictures with a playlist over them, in data/sbmark/.
set -e
cd "$(dirname "$0")/../data/sbmark"

FONT=DejaVu-Sans
screen() {  # screen <file> <title> <text>
  convert -size 460x300 xc:'rgb(128,128,128)' -fill white -font "$FONT" \
    -pointsize 22 -gravity north -annotate +0+18 "$2" \
    -font DejaVu-Sans-Mono -pointsize 13 -gravity northwest -annotate +24+62 "$3" \
    -type TrueColor BMP3:"$1"
}

screen intro.bmp "Subband marking experiment" \
"Each picture is shown with a disturbance that
you can make stronger or weaker.

Up / Down     strength a, stronger / weaker
Space         unlocks strength b and validation
Right / Left  strength b, stronger / weaker
1 ... 9       step of the arrow keys (x1 ... x9)
o             disturbance off (not validable)
Return        validate this picture
Escape        stop the experiment

Press Return to begin."

screen thanks.bmp "Thank you!" \
"All pictures are done and your answers are saved.


Press Space, then Return to finish."

# Three small pictures of different kinds: 24-bit PNG, 24-bit BMP and an
# 8-bit palette GIF (the viewer converts it before reading its pixels).
convert -size 96x64 gradient:'#d04020-#2040c0' -fill '#f0e060' -draw 'circle 30,32 30,12' \
  -fill '#20a040' -draw 'rectangle 60,10 86,54' -depth 8 -define png:color-type=2 squares.png
convert -seed 3 -size 128x96 plasma:fractal -blur 0x1 -type TrueColor BMP3:plasma.bmp
convert -seed 5 -size 64x64 plasma:'#4080c0-#e0c080' -colors 32 palette.gif

cat > playlist.txt <<'LIST'
1
3
squares.png 3 1 1
plasma.bmp 3 2 2
palette.gif 2 1 3
LIST
