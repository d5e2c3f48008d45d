// Building blocks of driconf option descriptions. They expand to string
// literals, so a description is one constant the loader's tools can read.
#ifndef VORN_DRI_COMMON_DRI_OPTION_TEXT_H
#define VORN_DRI_COMMON_DRI_OPTION_TEXT_H

// These macros build the XML text of an option description by joining adjacent string literals, so
// the text is complete at compile time. The begin and end pieces have to be paired by hand: a
// section holds options, an option holds descriptions, and a description may hold enum values. No
// macro checks that nesting. Arguments go into XML attributes without escaping, so a text must not
// contain a double quote, an ampersand or a less-than sign.
#define DRI_CONF_DESC(lang, text) "<description lang=\"" lang "\" text=\"" text "\"/>\n"
// Leaves the element open so that enum values can follow inside it, and needs DRI_CONF_DESC_END
// after them. DRI_CONF_DESC closes itself and suits texts without children.
#define DRI_CONF_DESC_BEGIN(lang, text) "<description lang=\"" lang "\" text=\"" text "\">\n"
#define DRI_CONF_DESC_END "</description>\n"
// The value is turned into text exactly as spelled in the argument, so 0 gives value="0". A macro
// constant passed directly would show up under its name, not its number. The text argument must
// already be a string literal.
#define DRI_CONF_ENUM(value, text) "<enum value=\"" #value "\" text=\"" text "\"/>\n"
// Here the default is pasted in as a string literal, unlike the value of DRI_CONF_ENUM: "2" works,
// while a bare 2 does not compile.
#define DRI_CONF_OPT_BEGIN(name, type, def) "<option name=\"" name "\" type=\"" type "\" default=\"" def "\">\n"
// Adds the permitted values as a further attribute, also a string literal. The vblank option
// passes "0:3", which covers the enum values 0 to 3 that its descriptions list.
#define DRI_CONF_OPT_BEGIN_V(name, type, def, valid) \
  "<option name=\"" name "\" type=\"" type "\" default=\"" def "\" valid=\"" valid "\">\n"
#define DRI_CONF_OPT_END "</option>\n"
// Closes the section that DRI_CONF_SECTION_PERFORMANCE opened; the options belong between the two.
#define DRI_CONF_SECTION_END "</section>\n"

// Opens the section and gives its heading in six languages, but does not close it. The headings
// have no children, so they use the self-closing description.
#define DRI_CONF_SECTION_PERFORMANCE                                                                                  \
  "<section>\n" DRI_CONF_DESC("en", "Performance") DRI_CONF_DESC("de", "Leistung") DRI_CONF_DESC("es", "Rendimiento") \
      DRI_CONF_DESC("nl", "Prestaties") DRI_CONF_DESC("fr", "Performances") DRI_CONF_DESC("sv", "Prestanda")

// One language's block for the vblank option. The argument order ties each text to its number, and
// the names are easy to misread: interval0 labels value 1 and interval1 labels value 2. A default
// of "2" therefore means an initial swap interval of 1. A translation with two texts swapped would
// still compile but would describe the wrong setting. The translations contain accented letters
// and the description carries no XML encoding declaration, so the bytes must be UTF-8, the XML
// default.
#define DRI_CONF_VBLANK_DESC(lang, title, never, interval0, interval1, always) \
  DRI_CONF_DESC_BEGIN(lang, title)                                             \
  DRI_CONF_ENUM(0, never)                                                      \
  DRI_CONF_ENUM(1, interval0)                                                  \
  DRI_CONF_ENUM(2, interval1)                                                  \
  DRI_CONF_ENUM(3, always)                                                     \
  DRI_CONF_DESC_END

// "vblank_mode"; def is a string literal.
#define DRI_CONF_VBLANK_MODE(def)                                                                   \
  DRI_CONF_OPT_BEGIN_V("vblank_mode", "enum", def, "0:3")                                           \
  DRI_CONF_VBLANK_DESC("en", "Synchronization with vertical refresh (swap intervals)",              \
                       "Never synchronize with vertical refresh, ignore application's choice",      \
                       "Initial swap interval 0, obey application's choice",                        \
                       "Initial swap interval 1, obey application's choice",                        \
                       "Always synchronize with vertical refresh, application chooses the "         \
                       "minimum swap interval")                                                     \
  DRI_CONF_VBLANK_DESC("de", "Synchronisation mit dem vertikalen Bildaufbau (Swap-Intervalle)",     \
                       "Nie mit dem Bildaufbau synchronisieren, Wahl der Anwendung ignorieren",     \
                       "Anfängliches Swap-Intervall 0, Wahl der Anwendung befolgen",                \
                       "Anfängliches Swap-Intervall 1, Wahl der Anwendung befolgen",                \
                       "Immer mit dem Bildaufbau synchronisieren, die Anwendung wählt das "        \
                       "kleinste Swap-Intervall")                                                   \
  DRI_CONF_VBLANK_DESC("es", "Sincronización con el refresco vertical (intervalos de intercambio)", \
                       "No sincronizar nunca con el refresco vertical, ignorar la elección de "    \
                       "la aplicación",                                                             \
                       "Intervalo de intercambio inicial 0, respetar la elección de la "           \
                       "aplicación",                                                                \
                       "Intervalo de intercambio inicial 1, respetar la elección de la "           \
                       "aplicación",                                                                \
                       "Sincronizar siempre con el refresco vertical, la aplicación elige el "     \
                       "intervalo de intercambio mínimo")                                           \
  DRI_CONF_VBLANK_DESC("nl", "Synchronisatie met de verticale verversing (wisselintervallen)",      \
                       "Nooit synchroniseren met de verticale verversing, keuze van de "            \
                       "toepassing negeren",                                                        \
                       "Begin-wisselinterval 0, keuze van de toepassing volgen",                    \
                       "Begin-wisselinterval 1, keuze van de toepassing volgen",                    \
                       "Altijd synchroniseren met de verticale verversing, de toepassing kiest "    \
                       "het kleinste wisselinterval")                                               \
  DRI_CONF_VBLANK_DESC("fr",                                                                        \
                       "Synchronisation avec le rafraîchissement vertical (intervalles "           \
                       "d'échange)",                                                                \
                       "Ne jamais synchroniser avec le rafraîchissement vertical, ignorer le "     \
                       "choix de l'application",                                                    \
                       "Intervalle d'échange initial 0, respecter le choix de l'application",       \
                       "Intervalle d'échange initial 1, respecter le choix de l'application",       \
                       "Toujours synchroniser avec le rafraîchissement vertical, l'application "   \
                       "choisit l'intervalle d'échange minimal")                                    \
  DRI_CONF_VBLANK_DESC("sv", "Synkronisering med vertikal uppdatering (växlingsintervall)",         \
                       "Synkronisera aldrig med vertikal uppdatering, ignorera programmets val",    \
                       "Inledande växlingsintervall 0, följ programmets val",                       \
                       "Inledande växlingsintervall 1, följ programmets val",                       \
                       "Synkronisera alltid med vertikal uppdatering, programmet väljer det "      \
                       "minsta växlingsintervallet")                                                \
  DRI_CONF_OPT_END

#endif
