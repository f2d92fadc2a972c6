#!/bin/sh
# Makes the small test clips of the video editor with the ffmpeg command line.
# Usage: make_clips.sh OUTPUT_FOLDER
set -eu
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video="testsrc2=size=64x36:rate=25"
x265="-x265-params log-level=error"

# HEVC 10-bit, video range, BT.2020 matrix, AAC sound.
ff -f lavfi -i "$video:duration=1" -f lavfi -i "sine=frequency=440:duration=1" \
   -pix_fmt yuv420p10le -c:v libx265 $x265 -tag:v hvc1 -color_range tv -colorspace bt2020nc \
   -c:a aac -shortest hevc10.mov
# H.264 8-bit at 24000/1001 fps with PCM sound.
ff -f lavfi -i "testsrc2=size=64x36:rate=24000/1001:duration=1" -f lavfi -i "sine=frequency=440:duration=1" \
   -pix_fmt yuv420p -c:v libx264 -c:a pcm_s16le -shortest h264_23976.mov
# Odd size (4:2:0 H.264 needs even sides, FFV1 does not).
ff -f lavfi -i "$video:duration=0.5" -vf scale=65:37,format=yuv420p -c:v ffv1 odd65x37.mkv
# ProRes 422 HQ without sound.
ff -f lavfi -i "$video:duration=0.5" -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le prores_hq.mov
# FFV1: 12-bit planar, and planar RGB (the conversion path).
ff -f lavfi -i "$video:duration=0.5" -pix_fmt yuv420p12le -c:v ffv1 -color_range pc ffv1_12bit.mkv
ff -f lavfi -i "$video:duration=0.5" -pix_fmt gbrp10le -c:v ffv1 ffv1_gbrp10.mkv
# Rotated by stream copy: FFmpeg 5.1's mov muxer writes a display matrix only so.
for turn in 90 180 270; do
    ff -i hevc10.mov -c copy -metadata:s:v:0 rotate=$turn rotate$turn.mov
done
# Start offset of 10 s and camera tags in the file's metadata.
ff -f lavfi -i "$video:duration=1" -f lavfi -i "sine=frequency=440:duration=1" \
   -pix_fmt yuv420p10le -c:v libx265 $x265 -c:a aac -shortest -output_ts_offset 10 \
   -metadata make=FUJIFILM -metadata model=X-H2S \
   -metadata:s:v:0 handler_name=CamHandler -movflags use_metadata_tags offset10.mov
# Sound for the playback tests: PCM, the video stream starting 1 s after the sound
# (NUT keeps both streams' exact timestamps).
ff -f lavfi -i "sine=frequency=437.3:sample_rate=48000:duration=5" -itsoffset 1 -f lavfi -i "$video:duration=3" \
   -map 1:v -map 0:a -pix_fmt yuv420p -c:v libx264 -c:a pcm_s16le late_video.nut
# Float sound beyond full scale: 1.5, -1.5, 0.5, -0.5, then zeros.
ff -f lavfi -i "aevalsrc=exprs='if(eq(n,0),1.5,if(eq(n,1),-1.5,if(eq(n,2),0.5,if(eq(n,3),-0.5,0))))':sample_rate=48000:duration=0.01" \
   -c:a pcm_f32le loud.wav
# Sound only.
ff -f lavfi -i "sine=frequency=440:duration=0.5" -c:a aac sound_only.m4a
# Stills given as clips.
ff -f lavfi -i "$video:duration=0.04" -frames:v 1 still.jpg
ff -f lavfi -i "$video:duration=0.04" -frames:v 1 still.png
# A raw H.264 stream: its frames carry no timestamps.
ff -f lavfi -i "$video:duration=1" -pix_fmt yuv420p -c:v libx264 untimed.h264
# A raw stream whose picture size changes half-way.
ff -f lavfi -i "testsrc2=size=96x54:rate=25:duration=0.2" -pix_fmt yuv420p -c:v libx264 bigger.h264
cat untimed.h264 bigger.h264 > size_change.h264
rm bigger.h264
# Flat grey at video-range code 502 (Y' 0.5), 10-bit, for the grading road.
ff -f lavfi -i "color=c=0x808080:size=64x36:rate=25:duration=0.2" -vf format=yuv420p10le,lutyuv=y=502:u=512:v=512 \
   -c:v ffv1 -color_range tv grey.mov
# Metering grids: 600x40 10-bit, Y' 300 with 800 on some rows or columns
# (the grid of a 600-pixel frame reads odd rows and columns).
for case in "lastrow:eq(Y\,39)" "evenrows:eq(mod(Y\,2)\,0)" "oddcolumns:eq(mod(X\,2)\,1)"; do
    ff -f lavfi -i "nullsrc=s=600x40:r=25:d=0.2" \
       -vf "format=yuv420p10le,geq=lum='if(${case#*:}\,800\,300)':cb=512:cr=512" \
       -c:v ffv1 -color_range tv "meter_${case%%:*}.mkv"
done
