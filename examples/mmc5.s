; mmc5.s: "Larkspur" on the MMC5 (Nintendo's MMC5 cartridge sound).
;
; The MMC5's two pulses play the lead and the arpeggios, the console's
; triangle the bass and its noise channel the hi-hats. The drums are the
; MMC5's 8-bit DAC: a short sequence of levels, one per frame, for a kick
; thump and a snare crack. One song, 30 seconds before it loops.

SONGS = 1
EXPANSION = 8
.define TITLE "chiplark demo: MMC5"

.include "tune.inc"

.segment "ZEROPAGE"
tmp:     .res 1
dac_ptr: .res 2         ; the DAC sequence playing, 0 when none

.segment "CODE"

.proc init
        jsr apu_setup
        lda #$03                ; both MMC5 pulses on (before their periods:
        sta $5015               ; a disabled pulse ignores period writes)
        lda #$30
        sta $5000
        sta $5004
        lda #$80                ; DAC at its centre (level 0) before it is
        sta $5011               ; switched into the mix
        lda #$01
        sta $5010
        lda #0
        sta dac_ptr+1
        jmp engine_start
.endproc

.proc play
        jsr engine_tick
        ldx #0                  ; lead: MMC5 pulse 1 ($5000)
        ldy #0
        jsr mmc5_pulse
        ldx #1                  ; arpeggio: MMC5 pulse 2 ($5004)
        ldy #4
        jsr mmc5_pulse
        ldx #2
        jsr apu_triangle
        ldx #3
        jsr apu_noise
        ldx #4
        jmp mmc5_drum
.endproc

; Y = register offset: 0 for pulse 1, 4 for pulse 2. Like the console's
; pulses without the sweep unit.
.proc mmc5_pulse
        stx tmp
        lda ch_inst,x
        tax
        lda inst_duty,x
        ldx tmp
        ora #$30                ; constant volume, length counter halted
        ora ch_vol,x
        sta $5000,y
        lda ch_trig,x
        beq @done
        lda ch_note,x
        tax
        lda pitch_sq_lo,x
        sta $5002,y
        lda pitch_sq_hi,x
        sta $5003,y
        ldx tmp
@done:  rts
.endproc

; A drum note starts its DAC sequence; every frame the next level goes to
; $5011 until the sequence's end mark ($00), which leaves the DAC centred.
.proc mmc5_drum
        lda ch_trig,x
        beq @step
        lda ch_note,x
        asl a
        tay
        lda dac_seqs,y
        sta dac_ptr
        lda dac_seqs+1,y
        sta dac_ptr+1
@step:  lda dac_ptr+1
        beq @done
        ldy #0
        lda (dac_ptr),y
        bne @out
        sta dac_ptr+1           ; end of the sequence
        lda #$80
@out:   sta $5011
        inc dac_ptr
        bne @done
        inc dac_ptr+1
@done:  rts
.endproc

.segment "RODATA"

; DAC levels per frame: $80 is the centre; $80 + n is n x 256 above it.
dac_seqs: .word dac_kick, dac_snare
; Kick: a falling 30 Hz thump.
dac_kick:  .byte $94, $80, $90, $80, $8C, $80, $88, $80, $85, $80, $83, $80, $81, $00
; Snare: a fast, uneven crack that dies in a few frames.
dac_snare: .byte $8C, $82, $8A, $85, $81, $88, $83, $80, $85, $80, $82, $00

song_table: .word song_larkspur
song_larkspur: .word theme_lead, theme_arp, theme_bass, theme_hat, theme_drum
