; vrc7.s: "Larkspur" on the VRC7 (Konami's VRC7 FM cartridge sound).
;
; Three FM channels: the lead on a patch of our own (the one user
; instrument, registers $00-$07), the arpeggios on the built-in
; harpsichord (11) and the bass on the built-in synth bass (13); the
; console's noise channel and DMC keep the drums. One song, 30 seconds
; before it loops.
;
; VRC7 registers: write the register number to $9010, then the value to
; $9030. $10+n: F-number bits 0-7; $20+n: bit 0 F-number bit 8, bits 1-3
; octave (block), bit 4 key on; $30+n: instrument (high nibble) and
; attenuation in 3 dB steps (low nibble).

SONGS = 1
EXPANSION = 2
.define TITLE "chiplark demo: VRC7"

FM_CH = 3               ; sequencer channels 0-2 play FM channels 0-2

.include "tune.inc"

.segment "ZEROPAGE"
tmp:     .res 1
vdata:   .res 1
fm_vol:  .res FM_CH     ; last value written to $30+n ($FF: none yet)
fm_hi:   .res FM_CH     ; last value written to $20+n

.segment "CODE"

; A = register, vdata = value. The chip needs a few CPU cycles after each
; port write before it takes the next one, hence the padding.
.proc vrc7_out
        sta $9010
        nop
        nop
        nop
        lda vdata
        sta $9030
        nop
        nop
        nop
        nop
        nop
        nop
        rts
.endproc

.proc init
        jsr apu_setup
        ldx #0                  ; the user instrument
@patch: lda custom_patch,x
        sta vdata
        txa
        jsr vrc7_out
        inx
        cpx #8
        bne @patch
        ldx #0
@chan:  lda #$FF
        sta fm_vol,x
        lda #0
        sta fm_hi,x
        sta vdata
        txa
        ora #$20                ; key off
        jsr vrc7_out
        inx
        cpx #FM_CH
        bne @chan
        jmp engine_start
.endproc

.proc play
        jsr engine_tick
        ldx #0
@fm:    jsr fm_channel
        inx
        cpx #FM_CH
        bne @fm
        ldx #3
        jsr apu_noise
        ldx #4
        jmp apu_samples
.endproc

; X = sequencer channel = FM channel.
.proc fm_channel
        lda ch_vol,x
        bne @sound
        lda fm_hi,x             ; silent step or rest: release the key
        and #$10
        beq @done
        lda fm_hi,x
        and #$EF
        sta fm_hi,x
        sta vdata
        txa
        ora #$20
        jmp vrc7_out
@sound: ldy ch_inst,x           ; instrument and loudness
        lda fm_fixed,y
        bpl @fixed
        ldy ch_vol,x
        lda fm_atten,y
@fixed: sta tmp
        ldy ch_inst,x
        lda fm_patch,y
        ora tmp
        cmp fm_vol,x
        beq @note
        sta fm_vol,x
        sta vdata
        txa
        ora #$30
        jsr vrc7_out
@note:  lda ch_trig,x
        beq @done
        ldy ch_note,x           ; key off, new pitch, key on: the edge
        lda note_oct,y          ; restarts the envelopes
        clc
        adc #1                  ; block = octave (C4 = block 4)
        asl a
        sta tmp
        lda note_semi,y
        tay
        lda vrc7_fnum_hi,y
        ora tmp
        sta fm_hi,x
        sta vdata
        txa
        ora #$20
        jsr vrc7_out
        lda vrc7_fnum_lo,y
        sta vdata
        txa
        ora #$10
        jsr vrc7_out
        lda fm_hi,x
        ora #$10
        sta fm_hi,x
        sta vdata
        txa
        ora #$20
        jmp vrc7_out
@done:  rts
.endproc

.segment "RODATA"

; Octave (from C1 = 0) and semitone of each note index.
note_oct:
.repeat 96, i
        .byte i / 12
.endrepeat
note_semi:
.repeat 96, i
        .byte i .mod 12
.endrepeat

; The user instrument, a bright lead: both operators sustained with
; vibrato, the modulator one octave up with feedback 5.
custom_patch:
        .byte $61               ; $00 modulator: vibrato, sustained, multiple 1
        .byte $61               ; $01 carrier: the same
        .byte $1C               ; $02 modulator level: 28 x 0.75 dB below full
        .byte $05               ; $03 sine waves, feedback 5
        .byte $F3               ; $04 modulator attack 15, decay 3
        .byte $D3               ; $05 carrier attack 13, decay 3
        .byte $25               ; $06 modulator sustain level 2, release 5
        .byte $17               ; $07 carrier sustain level 1, release 7

; Per instrument role: the VRC7 instrument (high nibble of $30+n): 0 the
; user lead, 11 harpsichord, 13 synth bass.
fm_patch:  .byte $00, $B0, $D0, $00, $00, $00, $00, $00, $00
; A fixed attenuation for the role, or $FF to follow its envelope.
fm_fixed:  .byte $FF, $FF, $01, $FF, $FF, $FF, $FF, $FF, $01
; Envelope volume 0..15 to attenuation (3 dB steps).
fm_atten:  .byte 15, 13, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 1, 1, 1

song_table: .word song_larkspur
song_larkspur: .word theme_lead, theme_arp, theme_bass, theme_hat, theme_drum
