#!/bin/sh
# Regenerates the sample inputs in data/ (see data/README.md).  Needs
# espeak-ng, sox and ImageMagick.  Output can differ in detail between tool
# versions; the committed files are the reference.
set -e
cd "$(dirname "$0")/../data"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Speech, 16 kHz, 16-bit PCM mono, leading and trailing silence trimmed.
espeak-ng -v en -s 160 -w "$tmp/speech.wav" "Hello, this is the wavelet demonstration."
sox -R "$tmp/speech.wav" -r 16000 -b 16 -c 1 -t wavpcm test.wav \
    silence 1 0.01 0.1% reverse silence 1 0.01 0.1% reverse

# Stereo, 8 kHz, 16-bit: the first half second of the speech on the left,
# a 300 Hz tone on the right.
sox -R test.wav -r 8000 "$tmp/left.wav" trim 0 0.5
sox -R -n -r 8000 -b 16 -c 1 "$tmp/right.wav" synth 0.5 sine 300 gain -12
sox -R -M "$tmp/left.wav" "$tmp/right.wav" -b 16 -t wavpcm test_stereo.wav

# A 512 x 512 greyscale landscape: sky, sun, fractal hills, a house and trees,
# with a light grain.  Written as binary PGM without a comment line.
convert -size 512x512 gradient:'#6f9fd8-#e8eef8' \
  -fill '#fff6c0' -draw "circle 400,96 400,140" -blur 0x1.2 \
  \( -size 512x512 -seed 7 plasma:'#557744-#99aa66' -blur 0x1 \) \
  \( -size 512x512 xc:black -fill white \
     -draw "polygon 0,300 60,250 130,280 210,215 290,265 360,235 430,275 512,245 512,512 0,512" \
     -blur 0x1 \) \
  -composite \
  -fill '#8a5a3c' -draw "rectangle 150,330 290,440" \
  -fill '#5a2e22' -draw "polygon 135,332 220,270 305,332" \
  -fill '#f2e6c8' -draw "rectangle 175,355 210,390" -draw "rectangle 235,355 270,390" \
  -fill '#3b2416' -draw "rectangle 205,400 235,440" \
  -fill '#5c4030' -draw "rectangle 395,360 407,450" \
  -fill '#2f5a2a' -draw "circle 401,335 401,385" \
  -fill '#244a22' -draw "circle 70,380 70,415" \
  -fill '#5c4030' -draw "rectangle 66,405 74,460" \
  \( -size 512x512 -seed 3 xc:gray50 -attenuate 0.25 +noise Gaussian -blur 0x0.6 \) \
  -compose softlight -composite \
  -colorspace gray -depth 8 pgm:test.pgm
