; vrc6.s: "Larkspur" on the VRC6 (Konami's VRC6 cartridge sound).
;
; The theme of the demo tune with the VRC6 in front: pulse 1 plays the
; lead, pulse 2 the arpeggios and the sawtooth the bass; the console's
; noise channel and DMC keep the drums. One song, 30 seconds before it
; loops.

SONGS = 1
EXPANSION = 1
.define TITLE "chiplark demo: VRC6"

SAW_RATE = 14           ; accumulator step: peaks at 6 x 14 = 84 (of 255)

.include "tune.inc"

.segment "ZEROPAGE"
tmp: .res 2

.segment "CODE"

.proc init
        jsr apu_setup
        lda #0
        sta $9002               ; all three VRC6 channels halted
        sta $A002
        sta $B002
        jmp engine_start
.endproc

.proc play
        jsr engine_tick
        ldx #0                  ; lead: VRC6 pulse 1 ($9000)
        ldy #$00
        jsr vrc6_pulse
        ldx #1                  ; arpeggio: VRC6 pulse 2 ($A000)
        ldy #$10
        jsr vrc6_pulse
        ldx #2
        jsr vrc6_saw
        ldx #3
        jsr apu_noise
        ldx #4
        jmp apu_samples
.endproc

; X = channel, Y = $00 for pulse 1 or $10 for pulse 2: the offset of its
; registers from $9000 in units of $100, taken from a pointer table.
.proc vrc6_pulse
        stx tmp
        lda ch_inst,x
        tax
        lda vrc6_duty,x         ; duty in bits 4-6: (n + 1) / 16 low
        ldx tmp
        sta tmp+1
        lda ch_vol,x
        stx tmp
        tax
        lda vrc6_vol,x
        ldx tmp
        ora tmp+1
        cpy #0
        bne @p2
        sta $9000
        lda ch_trig,x
        beq @done
        lda ch_note,x
        tax
        lda pitch_vrc6_lo,x
        sta $9001
        lda pitch_vrc6_hi,x
        ora #$80                ; channel enable
        sta $9002
        ldx tmp
@done:  rts
@p2:    sta $A000
        lda ch_trig,x
        beq @done
        lda ch_note,x
        tax
        lda pitch_vrc6_lo,x
        sta $A001
        lda pitch_vrc6_hi,x
        ora #$80
        sta $A002
        ldx tmp
        rts
.endproc

; The sawtooth's loudness is its accumulator rate; a silent envelope step
; halts the channel (bit 7 of $B002 clear).
.proc vrc6_saw
        lda ch_vol,x
        beq @off
        lda #SAW_RATE
        sta $B000
        lda ch_trig,x
        beq @done
        stx tmp
        lda ch_note,x
        tax
        lda pitch_saw_lo,x
        sta $B001
        lda pitch_saw_hi,x
        ora #$80
        sta $B002
        ldx tmp
@done:  rts
@off:   lda ch_note,x           ; keep the period, clear the enable bit
        stx tmp
        tax
        lda pitch_saw_hi,x
        sta $B002
        ldx tmp
        rts
.endproc

.segment "RODATA"
; VRC6 pulse duty per instrument role (bits 4-6; $70 is 50%, $30 25%).
vrc6_duty: .byte $70, $30, $00, $00, $00, $00, $50, $70, $00
; Envelope volume to VRC6 pulse volume, three quarters: the VRC6 pulses do
; not fade like the console's and sit on top of the sawtooth's offset.
vrc6_vol:  .byte 0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11

song_table: .word song_larkspur
song_larkspur: .word theme_lead, theme_arp, theme_bass, theme_hat, theme_drum
