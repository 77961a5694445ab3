; demo.s: "chiplark demo", the tune that `make demo` plays.
;
; Two songs on the console's own five channels: 1 "Larkspur" (theme.inc,
; 30 seconds before it loops) and 2 "Meadow", a slower piece in D major.
; Square 1 plays the lead, square 2 the arpeggios, the triangle the bass,
; the noise channel hi-hats and snare rattle, the DMC kick and snare
; samples. The patterns are spread over four 4 KB banks, all linked at
; $8000, which the sequencer switches into the $8000 window through $5FF8
; before it reads each channel; the samples sit in a fixed bank at $C000,
; where the DMC fetches them, and the code in a fixed bank at $D000.

NUM_CH = 5
BANKED = 1
SONGS = 2
LOAD = $8000
EXPANSION = 0
.define TITLE "chiplark demo"
; Pattern banks 0-3 start in $8000-$B000, samples (bank 4) in $C000 and
; the code (bank 5) in $D000; $E000/$F000 repeat bank 0 and are not used.
BANKS0 = 0
BANKS1 = 1
BANKS2 = 2
BANKS3 = 3
BANKS4 = 4
BANKS5 = 5
BANKS6 = 0
BANKS7 = 0

.include "notes.inc"
.include "header.inc"
.include "engine.inc"
.include "theme.inc"

.segment "DPCM"
.include "samples.inc"

.segment "ZEROPAGE"
tmp:    .res 1

.segment "CODE"

; A = song number from 0 (X = 0 NTSC).
.proc init
        and #1
        pha
        lda #$0F                ; squares, triangle, noise on; DMC stopped
        sta $4015
        lda #$08                ; sweep off, negate set: low notes are not
        sta $4001               ; muted by the sweep unit's overflow check
        sta $4005
        lda #$30
        sta $4000
        sta $4004
        sta $400C
        lda #$80
        sta $4008
        lda #$0F                ; DMC: fastest rate, no loop, no IRQ
        sta $4010
        pla
        jmp engine_start
.endproc

.proc play
        jsr engine_tick
        ldx #0
        jsr pulse
        ldx #1
        jsr pulse
        jsr triangle
        jsr noise
        jmp samples
.endproc

; X = 0 or 1: square 1 or 2.
.proc pulse
        txa
        asl a
        asl a
        tay                     ; register offset: $4000 or $4004
        stx tmp
        lda ch_inst,x
        tax
        lda inst_duty,x
        ldx tmp
        ora #$30                ; constant volume, length counter halted
        ora ch_vol,x
        sta $4000,y
        lda ch_trig,x
        beq @done
        lda ch_note,x
        tax
        lda pitch_sq_lo,x
        sta $4002,y
        lda pitch_sq_hi,x       ; the $4003 write restarts the duty cycle
        sta $4003,y
        ldx tmp
@done:  rts
.endproc

; The triangle has no volume: a zero envelope volume clears its linear
; counter ($4008 = $80), anything else holds the note ($4008 = $FF: halt
; flag set and the longest linear load).
.proc triangle
        lda ch_vol+2
        beq @off
        lda #$FF
        sta $4008
        lda ch_trig+2
        beq @done
        lda ch_note+2
        clc
        adc #12                 ; the triangle sounds an octave below a
        tax                     ; square with the same timer period
        lda pitch_sq_lo,x
        sta $400A
        lda pitch_sq_hi,x
        sta $400B
@done:  rts
@off:   lda #$80
        sta $4008
        rts
.endproc

; Noise notes are period indices 0-15; bit 4 selects the short pattern.
.proc noise
        lda ch_vol+3
        ora #$30
        sta $400C
        lda ch_trig+3
        beq @done
        lda ch_note+3
        and #$10
        beq :+
        lda #$80
:       sta tmp
        lda ch_note+3
        and #$0F
        ora tmp
        sta $400E
        lda #$08
        sta $400F
@done:  rts
.endproc

; Sample drums: each note restarts its sample (stop, then start, since a
; $4015 write does not restart a sample that is still playing).
.proc samples
        lda ch_trig+4
        beq @done
        ldx ch_note+4
        lda dmc_addr,x
        sta $4012
        lda dmc_len,x
        sta $4013
        lda #$0F
        sta $4015
        lda #$1F
        sta $4015
@done:  rts
.endproc

.segment "RODATA"
; Start of each sample as ($4012): (address - $C000) / 64, and its length
; register ($4013): (bytes - 1) / 16.
.include "tables.inc"

dmc_addr: .byte <((sample_kick - $C000) / 64), <((sample_snare - $C000) / 64)
dmc_len:  .byte kick_len, snare_len

; Instruments: envelope (volume per frame, $FF holds the last) and pulse
; duty ($00 12.5%, $40 25%, $80 50%).
inst_env_lo: .byte <env_lead, <env_arp, <env_bass, <env_hat, <env_snare
             .byte <env_drum, <env_leadb, <env_soft, <env_long
inst_env_hi: .byte >env_lead, >env_arp, >env_bass, >env_hat, >env_snare
             .byte >env_drum, >env_leadb, >env_soft, >env_long
inst_duty:   .byte $80, $00, $00, $00, $00, $00, $40, $80, $00

env_lead:  .byte 10, 11, 10, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 7, 6, $FF
env_arp:   .byte 6, 5, 4, 3, 3, 2, $FF
env_bass:  .byte 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, $FF
env_hat:   .byte 7, 4, 2, 1, 0, $FF
env_snare: .byte 9, 7, 6, 5, 4, 3, 2, 2, 1, 1, 0, $FF
env_drum:  .byte 1, $FF
env_leadb: .byte 11, 11, 10, 10, 9, 9, 9, 8, $FF
env_soft:  .byte 4, 6, 8, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6, 5, $FF
env_long:  .byte 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1
           .byte 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, $FF

song_table: .word song_larkspur, song_meadow
song_larkspur: .word theme_lead, theme_arp, theme_bass, theme_hat, theme_drum
song_meadow:   .word meadow_lead, meadow_arp, meadow_bass, meadow_hat, meadow_drum

; ---- Song 2, "Meadow": D major, a sixteenth note is 8 frames, bars of 128
; frames over D Bm G A D Bm Em A, 17 seconds before it loops.
.segment "PAT3"
meadow_lead_a:
        .byte INST+7
        .byte DUR+32,Fs5, DUR+16,A5,D6, DUR+32,Cs6, DUR+16,A5,Fs5
        .byte DUR+48,B5, DUR+16,A5, DUR+32,Fs5,D5
        .byte DUR+32,G5, DUR+16,B5,D6, DUR+32,G6, DUR+16,Fs6,E6
        .byte DUR+32,E6,HOLD,Cs6,A5
        .byte DUR+16,Fs5,A5,D6,Fs6, DUR+32,A6,Fs6
        .byte DUR+32,Fs6, DUR+16,E6,D6, DUR+32,B5,D6
        .byte DUR+32,E6, DUR+16,G6,Fs6, DUR+32,E6,B5
        .byte DUR+32,Cs6, DUR+16,B5,Cs6, DUR+32,E6,REST
        .byte ENDP
m_arp_d:  .byte INST+1, DUR+8
        ARP D4, Fs4, A4, D5
        .byte ENDP
m_arp_bm: .byte INST+1, DUR+8
        ARP D4, Fs4, B4, D5
        .byte ENDP
m_arp_g:  .byte INST+1, DUR+8
        ARP D4, G4, B4, D5
        .byte ENDP
m_arp_a:  .byte INST+1, DUR+8
        ARP E4, A4, Cs5, E5
        .byte ENDP
m_arp_em: .byte INST+1, DUR+8
        ARP E4, G4, B4, E5
        .byte ENDP
; Long bass notes: a half note and two quarters per bar.
.macro MBASS root, fifth
        .byte DUR+32, root, HOLD, root+12, fifth
.endmacro
meadow_bass_a:
        .byte INST+8
        MBASS D2, A2
        MBASS B1, Fs2
        MBASS G1, D2
        MBASS A1, E2
        MBASS D2, A2
        MBASS B1, Fs2
        MBASS E2, B2
        MBASS A1, E2
        .byte ENDP
meadow_hat_bar:
        .byte INST+3, DUR+16, HAT, HAT, HAT, HAT, HAT, HAT, INST+4, NSNR, INST+3, HAT
        .byte ENDP
meadow_drum_bar:
        .byte INST+5, DUR+48, KICK, DUR+16, KICK, DUR+32, SNARE, REST
        .byte ENDP

.segment "RODATA"
meadow_lead:
        ORDER meadow_lead_a
        LOOPTO meadow_lead
meadow_arp:
        ORDER m_arp_d
        ORDER m_arp_bm
        ORDER m_arp_g
        ORDER m_arp_a
        ORDER m_arp_d
        ORDER m_arp_bm
        ORDER m_arp_em
        ORDER m_arp_a
        LOOPTO meadow_arp
meadow_bass:
        ORDER meadow_bass_a
        LOOPTO meadow_bass
meadow_hat:
        ORDER meadow_hat_bar
        LOOPTO meadow_hat
meadow_drum:
        ORDER meadow_drum_bar
        LOOPTO meadow_drum
