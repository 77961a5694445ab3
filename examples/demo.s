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

BANKED = 1
SONGS = 2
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

.include "tune.inc"

.segment "CODE"

; A = song number from 0 (X = 0 NTSC).
.proc init
        and #1
        pha
        jsr apu_setup
        pla
        jmp engine_start
.endproc

.proc play
        jsr engine_tick
        ldx #0                  ; lead: square 1
        ldy #0
        jsr apu_pulse
        ldx #1                  ; arpeggio: square 2
        ldy #4
        jsr apu_pulse
        ldx #2                  ; bass: triangle
        jsr apu_triangle
        ldx #3                  ; hi-hat and snare rattle: noise
        jsr apu_noise
        ldx #4                  ; kick and snare: DMC
        jmp apu_samples
.endproc

.segment "RODATA"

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
m_arp_d:   ARPBAR 8, D4, Fs4, A4, D5
m_arp_bm:  ARPBAR 8, D4, Fs4, B4, D5
m_arp_g:   ARPBAR 8, D4, G4, B4, D5
m_arp_a:   ARPBAR 8, E4, A4, Cs5, E5
m_arp_em:  ARPBAR 8, E4, G4, B4, E5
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
