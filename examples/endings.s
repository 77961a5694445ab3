; endings.s: "chiplark endings", three songs that end in the three ways a
; player has to find on its own, for the song-length tests.
;
;   1 "Fanfare"  two seconds of brass on the squares and the triangle, then
;                silence for ever;
;   2 "Round"    a pickup of 64 frames on one square, then a round of four
;                128-frame bars (512 frames, 8.5 s) of lead, arpeggio,
;                bass and hi-hats that loops for ever;
;   3 "Surf"     the noise channel at one steady volume for ever, which
;                repeats nothing a listener would call a tune.
;
; Plain NSF without bank switching, on the console's own channels. Every
; song ends its streams in a pattern that loops to itself, so the engine
; never runs off a list.

SONGS = 3
EXPANSION = 0
.define TITLE "chiplark endings"

.include "tune.inc"

.segment "CODE"

; A = song number from 0.
.proc init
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
        ldx #3                  ; noise
        jsr apu_noise
        ldx #4                  ; sample drums: not used here, always resting
        jmp apu_samples
.endproc

; One stream that rests for ever: a minute-long rest that repeats.
.segment "PAT0"
quiet:
        .byte DUR+60, REST, ENDP

; ---- Song 1, "Fanfare": 120 frames of notes, then every stream rests.
fan_lead:
        .byte INST+6
        .byte DUR+15, C5, E5, G5, DUR+30, C6, DUR+15, G5, DUR+30, C6
        .byte ENDP
fan_harm:
        .byte INST+0
        .byte DUR+30, E4, G4, DUR+60, E5
        .byte ENDP
fan_bass:
        .byte INST+8
        .byte DUR+30, C2, G2, DUR+60, C3
        .byte ENDP

; ---- Song 2, "Round": a 64-frame pickup (square 1 alone, rising), then a
; 512-frame loop of four 128-frame bars over C Am F G.
rnd_pickup:
        .byte INST+7, DUR+16, G4, A4, B4, D5
        .byte ENDP
rnd_wait:                       ; the other streams wait out the pickup
        .byte DUR+32, REST, REST
        .byte ENDP
rnd_lead:
        .byte INST+0
        .byte DUR+32, E5, DUR+16, G5, C6, DUR+32, B5, G5
        .byte DUR+32, A5, DUR+16, C6, E6, DUR+32, D6, C6
        .byte DUR+32, F5, DUR+16, A5, C6, DUR+32, A5, F5
        .byte DUR+48, D5, DUR+16, G5, DUR+32, B5, DUR+16, D6, REST
        .byte ENDP
rnd_arp_c:  ARPBAR 8, C4, E4, G4, C5
rnd_arp_am: ARPBAR 8, A3, C4, E4, A4
rnd_arp_f:  ARPBAR 8, A3, C4, F4, A4
rnd_arp_g:  ARPBAR 8, B3, D4, G4, B4
rnd_bass:
        .byte INST+2, DUR+16
        BASSBAR C2, G2
        BASSBAR A1, E2
        BASSBAR F1, C2
        BASSBAR G1, D2
        .byte ENDP
rnd_hat:                        ; one bar
        .byte INST+3, DUR+16, HAT, HAT, INST+4, NSNR, INST+3, HAT
        .byte HAT, HAT, INST+4, NSNR, INST+3, HAT
        .byte ENDP

; ---- Song 3, "Surf": one noise note held for ever; the envelope of the
; second half's lead settles at volume 8 after eight frames and stays.
surf_noise:
        .byte INST+6, DUR+60, 5
surf_hold:
        .byte HOLD
        .byte ENDP

.segment "RODATA"

song_table: .word song_fanfare, song_round, song_surf
song_fanfare: .word fan_lead_list, fan_harm_list, fan_bass_list, quiet_list, quiet_list
song_round:   .word rnd_lead_list, rnd_arp_list, rnd_bass_list, rnd_hat_list, quiet_list
song_surf:    .word quiet_list, quiet_list, quiet_list, surf_list, quiet_list

quiet_list:
        ORDER quiet
        LOOPTO quiet_list

fan_lead_list:
        ORDER fan_lead
fan_lead_end:
        ORDER quiet
        LOOPTO fan_lead_end
fan_harm_list:
        ORDER fan_harm
fan_harm_end:
        ORDER quiet
        LOOPTO fan_harm_end
fan_bass_list:
        ORDER fan_bass
fan_bass_end:
        ORDER quiet
        LOOPTO fan_bass_end

rnd_lead_list:
        ORDER rnd_pickup
rnd_lead_loop:
        ORDER rnd_lead
        LOOPTO rnd_lead_loop
rnd_arp_list:
        ORDER rnd_wait
rnd_arp_loop:
        ORDER rnd_arp_c
        ORDER rnd_arp_am
        ORDER rnd_arp_f
        ORDER rnd_arp_g
        LOOPTO rnd_arp_loop
rnd_bass_list:
        ORDER rnd_wait
rnd_bass_loop:
        ORDER rnd_bass
        LOOPTO rnd_bass_loop
rnd_hat_list:
        ORDER rnd_wait
rnd_hat_loop:
        ORDER rnd_hat
        ORDER rnd_hat
        ORDER rnd_hat
        ORDER rnd_hat
        LOOPTO rnd_hat_loop

surf_list:
        ORDER surf_noise
surf_forever:
        ORDER surf_hold
        LOOPTO surf_forever
