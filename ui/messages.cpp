/*
 * Supplies the launcher's user-visible texts in English, Italian, French and German and works out
 * which of the four to use. A lookup goes from an id to a table row and from a Windows language
 * identifier to one column of that row; overloads without a language ask CurrentLanguageId first.
 * MessageTable is searched up to its closing row, while PrepareFailureTable is indexed directly,
 * so the two have different rules for adding rows. The last two functions produce language
 * identifiers, from a pair of callbacks or from a locale name, with 0 standing for no answer.
 */
#include "ui/messages.h"

#include <cstring>

// Serves both as the result for an id without a row and as the text in the closing row's four
// columns. It contains no printf placeholder, so formatting code that receives it instead of a
// real row consumes no arguments.
const char UnknownMessageText[] = "unknown msg text";

// Non-ASCII letters are Windows-1252 bytes written as \x escapes; where a hex
// digit follows an escape, the literal is split ("\xE9" "c") so that the
// escape ends where it should.
const MessageRow MessageTable[] = {
    {0,
     "Vardeck Setup",
     "Installazione Vardeck",
     "Installation de Vardeck",
     "Vardeck Setup"},
    {1,
     "You are about to interrupt the Vardeck download.\nTo continue downloading, you just need to restart the setup program.\nFiles already downloaded won't be downloaded again.\nDo you really want to interrupt the download?",
     "Sta per interrompere il download di Vardeck.\nPer continuare il download, basta rilanciare il programma d'installazione.\nI file gi\xE0 scaricati non verranno scaricati nuovamente.\nDesidera veramente interrompere il download?",
     "Vous allez interrompre le t\xE9l\xE9" "chargement de Vardeck.\nPour continuer le t\xE9l\xE9" "chargement, vous devez juste relancer le setup.\nLes fichiers d\xE9j\xE1 t\xE9l\xE9" "charg\xE9s n'auront pas besoin de l'\xEAtre \xE0 nouveau.\nVoulez-vous r\xE9" "ellement interrompre le t\xE9l\xE9" "chargement ?",
     "Sie sind dabei, den Vardeck-Download zu unterbrechen.\nUm den Download fortzusetzen, m\xFCssen Sie nur das Setup-Program erneut starten.\nDie bereits herunter geladenen Datein werden nicht erneut heruntergeladen.\nWollen Sie den Download wirklich unterbrechen?"},
    {2,
     "Download %d%% done (%d/%d KB)",
     "Download completato al %d%% (%d/%d KB)",
     "T\xE9l\xE9" "chargement effectu\xE9 \xE0 %d%% (%d/%d Ko)",
     "Download zu %d%% abgeschlossen (%d/%d KB)"},
    {3,
     " %d KB/s, %d min remaining",
     " %d KB/s, %d min rimanenti",
     " %d Ko/s, %d min restantes",
     " %d KB/s, noch %d min"},
    {4,
     " %d KB/s, %d s remaining",
     " %d KB/s, %d s rimanenti",
     " %d Ko/s, %d s restantes",
     " %d KB/s, noch %d s"},
    {5,
     "Insufficient space on drive %s to run setup!\n(%.1f MB required, only %.1f MB available)",
     "Spazio insufficiente sul disco %s per lanciare l'installazione!\n(richiesti %.1f MB, disponibili solo %.1f MB)",
     "Espace insuffisant pour lancer l'installation sur le disque %s !\n(%.1f Mo n\xE9" "cessaires, seulement %.1f Mo de disponible)",
     "Nicht gen\xFCgend freier Platz auf Laufwerk %s, um Setup laufen zu lassen!\n(%.1f MB ben\xF6tigt, nur %.1f MB vorhanden)"},
    {6,
     "All necessary installation files are available. \nWould you like to check for more recent ones?",
     "Tutti i file d'installazione necessari sono disponibili. \nDesidera verificare se ne esistono di pi\xF9 recenti?",
     "Tous les fichiers d'installation n\xE9" "cessaires sont disponibles. \nVoulez-vous rechercher des versions plus r\xE9" "centes ?",
     "Alle ben\xF6tigten Installationsdateien sind vorhanden. \nM\xF6" "chten Sie nach neueren Dateien suchen?"},
    {7,
     "Internet Explorer (version 4.0 or higher) is required but not installed.\nThe Vardeck website features links to download the current Internet Explorer version. Do you want to visit the Vardeck Website?",
     "\xC8 necessario Internet Explorer (versione 4.0 o superiore), ma non \xE8 installato.\nIl sito web di Vardeck offre collegamenti per scaricare la versione attuale di Internet Explorer. Desidera visitare il sito web di Vardeck?",
     "Internet Explorer (version 4.0 ou sup\xE9rieure) est n\xE9" "cessaire mais n'est pas install\xE9.\nLe site web de Vardeck propose des liens pour t\xE9l\xE9" "charger la version actuelle d'Internet Explorer. Voulez-vous visiter le site web de Vardeck ?",
     "Internet Explorer (Version 4.0 oder h\xF6her) wird ben\xF6tigt, ist aber nicht installiert.\nDie Vardeck-Website bietet Links zum Herunterladen der aktuellen Internet-Explorer-Version. M\xF6" "chten Sie die Vardeck-Website besuchen?"},
    {8,
     "Vardeck Setup requires an active Internet connection to access the download site.\nPlease check your Internet connection, firewall and proxy settings. \n",
     "L'installazione di Vardeck richiede una connessione Internet attiva per accedere al sito di download.\nVerifichi la connessione Internet e le impostazioni del firewall e del proxy. \n",
     "L'installation de Vardeck n\xE9" "cessite une connexion Internet active pour acc\xE9" "der au site de t\xE9l\xE9" "chargement.\nVeuillez v\xE9rifier votre connexion Internet ainsi que les param\xE8tres du pare-feu et du proxy. \n",
     "Vardeck Setup ben\xF6tigt eine aktive Internetverbindung, um die Download-Seite zu erreichen.\nBitte \xFC" "berpr\xFC" "fen Sie Ihre Internetverbindung sowie die Firewall- und Proxy-Einstellungen. \n"},
    {9,
     "Vardeck received an error message while trying to access the download site. \nDo you want to see this message?",
     "Vardeck ha ricevuto un messaggio di errore durante l'accesso al sito di download. \nDesidera visualizzare il messaggio?",
     "Vardeck a re\xE7u un message d'erreur en essayant d'acc\xE9" "der au site de t\xE9l\xE9" "chargement. \nVoulez-vous afficher ce message ?",
     "Vardeck hat beim Zugriff auf die Download-Seite eine Fehlermeldung erhalten. \nM\xF6" "chten Sie diese Meldung sehen?"},
    {10,
     "It is possible to download Vardeck as a single file from our website. \nDo you want to visit the Vardeck website?",
     "\xC8 possibile scaricare Vardeck come file unico dal nostro sito web. \nDesidera visitare il sito web di Vardeck?",
     "Vous pouvez t\xE9l\xE9" "charger Vardeck en un seul fichier depuis notre site web. \nVoulez-vous visiter le site web de Vardeck ?",
     "Vardeck kann auch als einzelne Datei von unserer Website heruntergeladen werden. \nM\xF6" "chten Sie die Vardeck-Website besuchen?"},
    {11,
     "MAPI error\nOne or more unspecified errors occurred. No message was sent.",
     "Errore MAPI\nSi sono verificati uno o pi\xF9 errori non specificati. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nUne ou plusieurs erreurs non sp\xE9" "cifi\xE9" "es se sont produites. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nEin oder mehrere nicht n\xE4her bezeichnete Fehler sind aufgetreten. Es wurde keine Nachricht gesendet."},
    {12,
     "MAPI error\nThere was no default logon and the user failed to log on successfully when the logon dialog box was displayed. No message was sent.",
     "Errore MAPI\nNon esiste un accesso predefinito e l'utente non \xE8 riuscito ad accedere nella finestra di accesso. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nIl n'existe pas d'ouverture de session par d\xE9" "faut et l'utilisateur n'a pas r\xE9ussi \xE0 ouvrir une session dans la bo\xEEte de dialogue de connexion. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nEs gab keine Standardanmeldung, und die Anmeldung im angezeigten Anmeldedialog ist fehlgeschlagen. Es wurde keine Nachricht gesendet."},
    {13,
     "MAPI error\nYour disk is full. No message was sent.",
     "Errore MAPI\nIl disco \xE8 pieno. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nVotre disque est plein. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nIhr Datentr\xE4ger ist voll. Es wurde keine Nachricht gesendet."},
    {14,
     "MAPI error\nOut of memory. No message was sent.",
     "Errore MAPI\nMemoria insufficiente. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nM\xE9moire insuffisante. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nNicht gen\xFCgend Arbeitsspeicher. Es wurde keine Nachricht gesendet."},
    {15,
     "MAPI error\nAccess denied. No message was sent.",
     "Errore MAPI\nAccesso negato. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nAcc\xE8s refus\xE9. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nZugriff verweigert. Es wurde keine Nachricht gesendet."},
    {16,
     "MAPI error\nToo many sessions. No message was sent.",
     "Errore MAPI\nTroppe sessioni. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nTrop de sessions. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nZu viele Sitzungen. Es wurde keine Nachricht gesendet."},
    {17,
     "MAPI error\nThere were too many images. Try to split up the images into several emails. No message was sent.",
     "Errore MAPI\nLe immagini erano troppe. Provi a suddividerle in pi\xF9 e-mail. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nIl y avait trop d'images. Essayez de r\xE9partir les images sur plusieurs e-mails. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nEs waren zu viele Bilder. Verteilen Sie die Bilder auf mehrere E-Mails. Es wurde keine Nachricht gesendet."},
    {18,
     "MAPI error\nThere were too many recipients. No message was sent.",
     "Errore MAPI\nI destinatari erano troppi. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nIl y avait trop de destinataires. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nEs waren zu viele Empf\xE4nger. Es wurde keine Nachricht gesendet."},
    {19,
     "MAPI error\nAttachment not found. No message was sent.",
     "Errore MAPI\nAllegato non trovato. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nPi\xE8" "ce jointe introuvable. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nAnlage nicht gefunden. Es wurde keine Nachricht gesendet."},
    {20,
     "MAPI error\nThe specified attachment could not be opened. No message was sent.",
     "Errore MAPI\nImpossibile aprire l'allegato specificato. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nImpossible d'ouvrir la pi\xE8" "ce jointe indiqu\xE9" "e. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nDie angegebene Anlage konnte nicht ge\xF6" "ffnet werden. Es wurde keine Nachricht gesendet."},
    {21,
     "MAPI error\nThe specified attachment could not be written to. No message was sent.",
     "Errore MAPI\nImpossibile scrivere nell'allegato specificato. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nImpossible d'\xE9" "crire dans la pi\xE8" "ce jointe indiqu\xE9" "e. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nDie angegebene Anlage konnte nicht geschrieben werden. Es wurde keine Nachricht gesendet."},
    {22,
     "MAPI error\nA recipient did not appear in the address list. No message was sent.",
     "Errore MAPI\nUn destinatario non compare nella rubrica. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nUn destinataire ne figure pas dans la liste d'adresses. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nEin Empf\xE4nger ist nicht im Adressbuch enthalten. Es wurde keine Nachricht gesendet."},
    {23,
     "MAPI error\nThe type of a recipient was not To:, Cc:, or Bcc:. No message was sent.",
     "Errore MAPI\nIl tipo di un destinatario non era A:, Cc: o Ccn:. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nLe type d'un destinataire n'\xE9tait ni \xC0 :, ni Cc :, ni Cci :. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nDer Typ eines Empf\xE4ngers war nicht An:, Cc: oder Bcc:. Es wurde keine Nachricht gesendet."},
    {24,
     "MAPI error\nNo messages. No message was sent.",
     "Errore MAPI\nNessun messaggio. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nAucun message. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nKeine Nachrichten. Es wurde keine Nachricht gesendet."},
    {25,
     "MAPI error\nInvalid message. No message was sent.",
     "Errore MAPI\nMessaggio non valido. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nMessage non valide. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nUng\xFCltige Nachricht. Es wurde keine Nachricht gesendet."},
    {26,
     "MAPI error\nThe text in the message was too large. No message was sent.",
     "Errore MAPI\nIl testo del messaggio era troppo lungo. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nLe texte du message \xE9tait trop long. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nDer Text der Nachricht war zu lang. Es wurde keine Nachricht gesendet."},
    {27,
     "MAPI error\nInvalid session. No message was sent.",
     "Errore MAPI\nSessione non valida. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nSession non valide. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nUng\xFCltige Sitzung. Es wurde keine Nachricht gesendet."},
    {28,
     "MAPI error\nType not supported. No message was sent.",
     "Errore MAPI\nTipo non supportato. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nType non pris en charge. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nTyp wird nicht unterst\xFCtzt. Es wurde keine Nachricht gesendet."},
    {29,
     "MAPI error\nA recipient matched more than one of the recipient descriptor structures and no dialog was to be displayed. No message was sent.",
     "Errore MAPI\nUn destinatario corrispondeva a pi\xF9 di una struttura di descrizione dei destinatari e non era prevista la visualizzazione di una finestra di dialogo. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nUn destinataire correspondait \xE0 plusieurs structures de description de destinataire et aucune bo\xEEte de dialogue ne devait \xEAtre affich\xE9" "e. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nEin Empf\xE4nger passte zu mehreren Empf\xE4ngerbeschreibungen, und es sollte kein Dialog angezeigt werden. Es wurde keine Nachricht gesendet."},
    {30,
     "MAPI error\nMessage in use. No message was sent.",
     "Errore MAPI\nMessaggio in uso. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nMessage en cours d'utilisation. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nNachricht wird verwendet. Es wurde keine Nachricht gesendet."},
    {31,
     "MAPI error\nNetwork failure. No message was sent.",
     "Errore MAPI\nErrore di rete. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nD\xE9" "faillance du r\xE9seau. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nNetzwerkfehler. Es wurde keine Nachricht gesendet."},
    {32,
     "MAPI error\nInvalid edit fields. No message was sent.",
     "Errore MAPI\nCampi di modifica non validi. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nChamps d'\xE9" "dition non valides. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nUng\xFCltige Bearbeitungsfelder. Es wurde keine Nachricht gesendet."},
    {33,
     "MAPI error\nOne or more recipients were invalid or did not resolve to any address.",
     "Errore MAPI\nUno o pi\xF9 destinatari non erano validi o non corrispondevano ad alcun indirizzo.",
     "Erreur MAPI\nUn ou plusieurs destinataires n'\xE9taient pas valides ou ne correspondaient \xE0 aucune adresse.",
     "MAPI-Fehler\nEin oder mehrere Empf\xE4nger waren ung\xFCltig oder konnten keiner Adresse zugeordnet werden."},
    {34,
     "MAPI error\nNot supported. No message was sent.",
     "Errore MAPI\nNon supportato. Il messaggio non \xE8 stato inviato.",
     "Erreur MAPI\nNon pris en charge. Aucun message n'a \xE9t\xE9 envoy\xE9.",
     "MAPI-Fehler\nNicht unterst\xFCtzt. Es wurde keine Nachricht gesendet."},
    {35,
     "MAPI Error:%x\n%s",
     "Errore MAPI:%x\n%s",
     "Erreur MAPI :%x\n%s",
     "MAPI-Fehler:%x\n%s"},
    {36,
     "Vardeck could not generate an email because MAPI is not configured or installed on your system.\nPlease send us the file %s by other means.",
     "Vardeck non ha potuto creare un'e-mail perch\xE9 MAPI non \xE8 configurato o installato nel sistema.\nLa preghiamo di inviarci il file %s in un altro modo.",
     "Vardeck n'a pas pu cr\xE9" "er d'e-mail car MAPI n'est pas configur\xE9 ou install\xE9 sur votre syst\xE8me.\nVeuillez nous envoyer le fichier %s par un autre moyen.",
     "Vardeck konnte keine E-Mail erstellen, weil MAPI auf Ihrem System nicht konfiguriert oder installiert ist.\nBitte senden Sie uns die Datei %s auf anderem Weg."},
    {MessageTableEnd, UnknownMessageText, UnknownMessageText, UnknownMessageText,
     UnknownMessageText},
};

namespace {

// Primary languages (the low 10 bits of a language identifier).
constexpr std::uint16_t PrimaryLanguageMask = 0x3FF;
// These are the Windows primary language numbers, compared after the sublanguage bits have been
// masked off. LanguageIdFromLocaleName uses the same constants to build identifiers, so both
// directions agree.
constexpr std::uint16_t LangGerman = 0x07;
constexpr std::uint16_t LangEnglish = 0x09;
constexpr std::uint16_t LangFrench = 0x0C;
constexpr std::uint16_t LangItalian = 0x10;
// The sublanguage occupies the bits above the low 10. Shifted left by 10, this value is 0x400,
// which makes German 0x0407 and English 0x0409.
constexpr std::uint16_t SubLanguageDefault = 0x01;

// The row of id, or null. The closing row is tested before the id, so that
// asking for its id also finds no row.
const MessageRow* FindMessageRow(std::int32_t id) {
  // The loop has no row count and stops at a match or at the closing row. That row must therefore
  // stay last: a row placed after it would not be found, and without it the search would run off
  // the table. Ids need not match row positions, and if an id occurred twice the earlier row would
  // win.
  for (const MessageRow* row = MessageTable;; ++row) {
    if (row->id == MessageTableEnd) return nullptr;
    if (row->id == id) return row;
  }
}

// Shared by both tables, since they have the same row type. The result points to static text, so
// callers must neither free nor modify it, and it stays valid for the life of the program.
const char* SelectLanguage(const MessageRow& row, std::uint16_t languageId) {
  // Masking makes regional variants share a column: 0x0407 (Germany) and 0x0807 (Switzerland) both
  // reduce to 0x07 and get the German text.
  switch (languageId & PrimaryLanguageMask) {
    case LangGerman: return row.german;
    case LangFrench: return row.french;
    case LangItalian: return row.italian;
    // English needs no case of its own. It also catches languages without a column, such as
    // Spanish 0x040A, and the value 0 that stands for an undetermined language.
    default: return row.english;
  }
}

}  // namespace

// Returns the text unformatted. Rows 2 to 5, 35 and 36 contain printf placeholders, which the
// caller must fill with matching arguments. Their order is the same in the four languages and has
// to stay so when a translation is edited: row 2 takes three ints (percent done, then the two KB
// figures), and its %% prints one percent sign.
const char* GetLocalizedText(std::int32_t id) {
  const MessageRow* row = FindMessageRow(id);
  // An unknown id yields a fixed text rather than null, so the result can be shown or copied
  // without a check. CurrentLanguageId is not called in that case.
  if (row == nullptr) return UnknownMessageText;
  return SelectLanguage(*row, CurrentLanguageId());
}

// Takes the language from the caller instead of CurrentLanguageId. Both overloads use the same
// search and the same column choice, so for equal languages they return the same pointer.
const char* GetLocalizedText(std::int32_t id, std::uint16_t languageId) {
  const MessageRow* row = FindMessageRow(id);
  if (row == nullptr) return UnknownMessageText;
  return SelectLanguage(*row, languageId);
}

// The launcher's own failure texts. They stand beside MessageTable, whose
// ids and closing row other programs of the product share, rather than in it.
const MessageRow PrepareFailureTable[PrepareFailureCount] = {
    {PrepareFailureDiskFull,
     "Setup could not prepare its files.\nThere is not enough free space on the drive of the "
     "temporary folder.",
     "L'installazione non ha potuto preparare i suoi file.\nSpazio libero insufficiente sul "
     "disco della cartella temporanea.",
     "L'installation n'a pas pu pr\xE9parer ses fichiers.\nL'espace libre sur le disque du "
     "dossier temporaire est insuffisant.",
     "Das Setup konnte seine Dateien nicht vorbereiten.\nAuf dem Laufwerk des tempor\xE4ren "
     "Ordners ist nicht gen\xFCgend freier Platz."},
    {PrepareFailureFileNotWritten,
     "Setup could not prepare its files.\nA file could not be written to the temporary folder.",
     "L'installazione non ha potuto preparare i suoi file.\nNon \xE8 stato possibile scrivere "
     "un file nella cartella temporanea.",
     "L'installation n'a pas pu pr\xE9parer ses fichiers.\nUn fichier n'a pas pu \xEAtre "
     "\xE9" "crit dans le dossier temporaire.",
     "Das Setup konnte seine Dateien nicht vorbereiten.\nEine Datei konnte nicht in den "
     "tempor\xE4ren Ordner geschrieben werden."},
    {PrepareFailureDamaged,
     "Setup could not prepare its files.\nThe setup file is damaged. Please download it again.",
     "L'installazione non ha potuto preparare i suoi file.\nIl file di installazione \xE8 "
     "danneggiato. Scaricarlo di nuovo.",
     "L'installation n'a pas pu pr\xE9parer ses fichiers.\nLe fichier d'installation est "
     "endommag\xE9. Veuillez le t\xE9l\xE9" "charger \xE0 nouveau.",
     "Das Setup konnte seine Dateien nicht vorbereiten.\nDie Setup-Datei ist besch\xE4" "digt. "
     "Bitte laden Sie sie erneut herunter."},
    {PrepareFailureFrontEndNotStarted,
     "Setup could not start its front end.\nThe files it had prepared have been removed.",
     "L'installazione non ha potuto avviare la sua interfaccia.\nI file preparati sono stati "
     "rimossi.",
     "L'installation n'a pas pu d\xE9marrer son interface.\nLes fichiers pr\xE9par\xE9s ont "
     "\xE9t\xE9 supprim\xE9s.",
     "Das Setup konnte seine Oberfl\xE4" "che nicht starten.\nDie vorbereiteten Dateien wurden "
     "wieder entfernt."},
    {PrepareFailureOutOfMemory,
     "Setup could not prepare its files.\nThere is not enough memory.",
     "L'installazione non ha potuto preparare i suoi file.\nMemoria insufficiente.",
     "L'installation n'a pas pu pr\xE9parer ses fichiers.\nLa m\xE9moire est insuffisante.",
     "Das Setup konnte seine Dateien nicht vorbereiten.\nEs ist nicht gen\xFCgend "
     "Arbeitsspeicher vorhanden."},
};

// The id is used directly as the row index, and the id stored in the row is not compared. Each row
// must therefore stand at the position given by its constant; swapping two rows would swap their
// messages without any error. A new constant below PrepareFailureCount needs its own row as well,
// because the array would otherwise end in a zero-filled one.
const char* GetPrepareFailureText(std::int32_t id, std::uint16_t languageId) {
  // The id is signed, so both ends are tested before indexing. An id equal to PrepareFailureCount
  // is already one past the last row.
  if (id < 0 || id >= PrepareFailureCount) return UnknownMessageText;
  return SelectLanguage(PrepareFailureTable[id], languageId);
}

// Reads the current language at each call, so the result follows whatever CurrentLanguageId
// returns at that moment.
const char* GetPrepareFailureText(std::int32_t id) {
  return GetPrepareFailureText(id, CurrentLanguageId());
}

// Shortens a text to maxLength bytes by replacing its middle with three dots, keeping the start
// and the end. With maxLength 8, "abcdefghij" has 5 bytes to keep, 2 in front and 3 behind, which
// gives "ab...hij". The text must not be null, since its length is measured straight away.
RvString ShortenInMiddle(const char* text, int maxLength) {
  // Five is the smallest limit that leaves one byte on each side of the dots. A limit of 4 would
  // leave no head, and one below 3 would make the number of kept bytes negative. As a consequence,
  // a text of 5 bytes comes back whole even when the caller asked for fewer.
  if (maxLength < 5) maxLength = 5;
  const int length = static_cast<int>(std::strlen(text));
  // From here on length exceeds maxLength, so the head and the tail cannot overlap and the tail
  // pointer below stays within the text.
  if (length <= maxLength) return RvString(text);
  const int kept = maxLength - 3;
  // Integer division rounds down, so when kept is odd the extra byte goes to the tail. For a file
  // name that favours the end, where the extension stands.
  const int head = kept / 2;
  RvString shortened(text, head);
  shortened += "...";
  // The tail starts kept - head bytes before the terminator: for 10 bytes with 5 kept and 2 in the
  // head, at text + 7. Appending from there to the terminator brings the total to exactly
  // maxLength.
  shortened += text + length - (kept - head);
  return shortened;
}

// Builds the complete message for a failed preparation. The table text is copied into a string of
// its own, so appending the name leaves the static row untouched.
RvString FormatPrepareFailure(std::int32_t id, const char* name, std::uint16_t languageId) {
  RvString text(GetPrepareFailureText(id, languageId));
  // The name belongs to just this one message; for the other ids it is ignored even when given.
  // Null is tested before the first character is read, and an empty name adds nothing, so that the
  // message does not end in a blank line.
  if (id == PrepareFailureFileNotWritten && name != nullptr && *name != '\0') {
    text += '\n';
    // The name is shortened so that a long path cannot stretch the message without limit. It goes
    // on a line of its own after the sentence and is not translated.
    text += ShortenInMiddle(name, PrepareFailureNameLength);
  }
  return text;
}

// Fetches the language once and leaves the choice of text and the handling of the name to the
// overload above, so the two cannot differ in their format.
RvString FormatPrepareFailure(std::int32_t id, const char* name) {
  return FormatPrepareFailure(id, name, CurrentLanguageId());
}

// Takes the two sources as functions rather than values, so that the system default is queried
// just when the user default gives no answer. Passing them in also lets the rule run without the
// platform's own calls. userDefault must not be null, and systemDefault must not be null when
// userDefault can return 0.
std::uint16_t PickLanguageId(std::uint16_t (*userDefault)(),
                             std::uint16_t (*systemDefault)()) {
  std::uint16_t id = userDefault();
  // When both sources return 0, the result is 0 too, which SelectLanguage turns into English.
  return id != 0 ? id : systemDefault();
}

// Converts a POSIX locale name to a Windows language identifier by its language code alone.
// "de_DE.UTF-8" gives 0x0407, and so does "de_CH", because the territory is not evaluated and the
// default sublanguage is used throughout. A name it cannot interpret gives 0, the value that
// PickLanguageId also treats as no answer.
std::uint16_t LanguageIdFromLocaleName(const char* localeName) {
  // An unset or empty locale name says nothing about the language, so it yields 0 and not English.
  // The test must precede the comparisons below, which need a real string.
  if (localeName == nullptr || *localeName == '\0') return 0;
  // These names select the neutral locale and count as English, 0x0409. They have to be handled
  // before the letter scan, which accepts lower case only and would find no language code in them.
  // The prefix compared is "C." with its dot, so "C.UTF-8" matches while another name that merely
  // begins with C does not.
  if (std::strcmp(localeName, "C") == 0 || std::strncmp(localeName, "C.", 2) == 0 ||
      std::strcmp(localeName, "POSIX") == 0) {
    return (SubLanguageDefault << 10) | LangEnglish;
  }
  // The language code: the lower-case letters before '_', '.', '@' or the end.
  std::size_t n = 0;
  while (localeName[n] >= 'a' && localeName[n] <= 'z') ++n;
  // The scan needs no length, because the terminating zero lies outside 'a' to 'z' and stops it at
  // the latest.
  char end = localeName[n];
  // Codes have two or three letters and must end at a known separator. "english" fails with 7
  // letters, "EN_US" with none, and "en-US" because a hyphen is not accepted. Three-letter codes
  // pass this test, but the table holds two-letter ones, so "deu" still ends at the final return.
  if (n < 2 || n > 3 || (end != '\0' && end != '_' && end != '.' && end != '@')) return 0;

  // Pairs a language code with the primary language number that goes into the low 10 bits of the
  // result.
  struct Language {
    const char* code;
    std::uint16_t primary;
  };
  // Lists many more languages than there are text columns. Those without a column still get their
  // true identifier here, and it is SelectLanguage that later falls back to English for them. "nb"
  // and "no" share 0x14, as both mean Norwegian. The order of the entries has no effect, because
  // the codes are distinct.
  static const Language languages[] = {
      {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05},
      {"da", 0x06}, {"de", LangGerman}, {"el", 0x08}, {"en", LangEnglish},
      {"es", 0x0A}, {"fi", 0x0B}, {"fr", LangFrench}, {"he", 0x0D}, {"hu", 0x0E},
      {"is", 0x0F}, {"it", LangItalian}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13},
      {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"rm", 0x17},
      {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D},
      {"th", 0x1E}, {"tr", 0x1F},
  };
  for (const Language& language : languages) {
    // The lengths are compared first, because strncmp over n letters alone would accept a table
    // code that merely begins with them. The name itself cannot be compared with strcmp, since
    // "_DE.UTF-8" or the like may follow its code.
    if (std::strlen(language.code) == n && std::strncmp(language.code, localeName, n) == 0) {
      // For "it" this is 0x400 | 0x10 = 0x0410. The operands are promoted to int, hence the cast
      // back to 16 bits.
      return static_cast<std::uint16_t>((SubLanguageDefault << 10) | language.primary);
    }
  }
  // Reached by a well-formed name whose code is not listed, such as "xx_XX". Returning 0 instead
  // of English leaves the caller free to try another source.
  return 0;
}
