// Every text the page shows, one table per language. The Portuguese ones are the window's own
// where the window has them.
import type { BoardFacts, Key } from './rules';

export type Lang = 'pt' | 'en';

const pt = {
    title: 'Interface ROIP / Contr VOX',
    language: 'Idioma',
    port: 'Serial:',
    noPort: '(nenhuma porta)',
    connect: 'Conectar',
    read: '1.Ler',
    write: '2.Gravar',
    writeAnyway: 'Gravar mesmo sem mudanças',
    saveProfile: 'Salvar perfil',
    openProfile: 'Abrir perfil',
    monitor: 'Monitor Serial',
    pause: 'Pausar',
    resume: 'Continuar',
    clear: 'Limpar',
    saveLog: 'Salvar monitor',
    // Each setting's name beside its control, by its key in a profile. A setting the board's rules
    // report that has none here is named by its key.
    fields: {
        sensitivity: 'Sensibilidade',
        release_ms: 'Tempo Relaxamento (ms)',
        anti_loop_ms: 'Anti-Loop (ms)',
        roger_beep: 'Roger Bip',
        roger_tone: 'Tom do Roger Bip',
        wave: 'Onda',
        debug: 'DEBUG',
        beacon: 'Identificador CW',
        callsign: 'Indicativo',
        beacon_interval_min: 'Intervalo (min)',
    } as Record<string, string>,
    // A named choice's options, in the order the page offers them.
    choices: {
        wave: { full: 'Onda Completa', half: 'Meia Onda' },
    } as Record<string, Record<string, string>>,
    exactValue: (label: string) => `${label}: valor exato`,
    tone: (n: number) => `Bip ${n}`,
    interval: (min: number) => `${min}M`,
    settingsGroup: 'Configurações',
    beaconGroup: 'Identificação automática',
    profilesGroup: 'Perfis',
    monitorGroup: 'Monitor',
    ready: 'Pressione 1.Ler para ler a placa.',
    readyChoose: 'Escolha a porta da placa e pressione 1.Ler.',
    readyNoPort: 'Pressione Conectar e escolha a porta da placa.',
    choosePort: '(escolha uma porta)',
    unplugged: (name: string) => `${name} (desconectada)`,
    boardOn: (name: string) => `Placa lida em ${name}`,
    boardHolds: (shown: string) => `placa: ${shown}`,
    showBoard: 'Valores da placa',
    noWebSerial: 'Este navegador não acessa portas seriais. Abra esta página no Chrome, Edge ou Opera (versão 89 ou mais nova) ou no Firefox 151 ou mais novo, num computador.',
    noModule: (problem: string) => `A página não pôde carregar as regras da placa (${problem}). O navegador pode estar com o WebAssembly desligado; abra a página no Chrome, Edge ou Opera, ou libere o WebAssembly.`,
    noPortList: (problem: string) => `A lista de portas não pôde ser lida (${problem}). Pressione Conectar para escolher a porta.`,
    unexpected: (problem: string) => `Algo deu errado: ${problem}. Pressione 1.Ler para ver o que a placa guarda.`,
    pickerCancelled: 'Nenhuma porta foi escolhida. Pressione Conectar e escolha a porta da placa (muitas vezes "USB Serial", "CH340", "CP210x" ou "FTDI").',
    openFailed: 'Erro ao tentar conectar-se a porta serial! Outro programa ou outra aba pode estar usando a porta: feche-o e tente de novo. No Windows, confira o driver do adaptador no Gerenciador de Dispositivos; no Linux, entre no grupo dialout (sudo usermod -aG dialout $USER) e faça login de novo.',
    openFailedUnplugged: (name: string) => `${name} foi desconectada. Conecte o adaptador de novo (ou pressione Conectar e escolha outra porta) e pressione 1.Ler.`,
    portGone: (name: string) => `${name} foi desconectada; nenhuma porta está escolhida. Conecte o adaptador de novo ou escolha outra porta.`,
    reading: 'Lendo a placa...',
    readDone: 'Configurações lidas.',
    keptEdits: (labels: string) => `Suas mudanças foram mantidas: ${labels}. Ao lado de cada uma está o que a placa guarda; 2.Gravar as envia, Valores da placa as descarta.`,
    noAnswer: 'Dispositivo sem resposta! Confira se a porta é a da placa e se a placa está ligada.',
    malformed: (n: number) => `A placa respondeu (${n} bytes), mas as configurações não puderam ser lidas. O Monitor Serial mostra o que ela envia.`,
    limited: (label: string, announced: number, shown: number) => `${label}: a placa anunciou ${announced}, fora da faixa; a tela mostra ${shown}.`,
    unlisted: (label: string, index: number) => `${label}: a placa anunciou o índice ${index}, que não está na lista; o valor é desconhecido.`,
    beaconUnknown: 'A placa não anunciou o identificador CW; os valores dele são desconhecidos.',
    lostRead: 'O adaptador foi desconectado durante a leitura. Conecte-o de novo e pressione 1.Ler.',
    lostWriteNothing: 'O adaptador foi desconectado durante a gravação, antes das configurações: nada foi gravado. Conecte-o de novo e pressione 1.Ler.',
    lostWriteSettings: 'O adaptador foi desconectado durante a gravação, depois das configurações e antes do identificador CW: a placa pode ter as novas configurações com o identificador antigo. Conecte-o de novo, pressione 1.Ler e grave outra vez.',
    lostWriteEverything: 'O adaptador foi desconectado depois de as configurações e o identificador CW serem enviados, antes da conferência. Conecte-o de novo e pressione 1.Ler para ver o que a placa guardou.',
    lostMonitor: 'O adaptador foi desconectado. A porta foi fechada; conecte-o de novo e ligue o monitor.',
    nothingChanged: 'Nenhum valor mudou; nada foi gravado.',
    notRead: 'Leia a placa nesta porta antes de gravar.',
    unknownValues: (labels: string) => `Nada foi gravado: o valor da placa é desconhecido para ${labels}. Escolha-os aqui ou abra um perfil que os tenha.`,
    refused: (problem: string) => `Nada foi gravado: ${problem}`,
    blankCallsign: 'O identificador CW está ligado sem indicativo: a placa receberia seis espaços como indicativo. Digite o indicativo, ou pressione 2.Gravar de novo para gravar assim mesmo.',
    stepWakeUp: 'Acordando a placa',
    stepSettings: 'Enviando as configurações',
    stepAcknowledgement: 'Conferindo a resposta e enviando o identificador CW',
    stepStored: 'Aguardando a placa guardar',
    stepVerify: 'Conferindo o que a placa guardou',
    writeFailed: 'Falha ao tentar configurar a placa!\n\nConfirme se a porta serial é a correta e o dispositivo ligado! A placa respondeu à leitura e recebeu as configurações (pode tê-las aplicado), mas não confirmou; o identificador CW não foi enviado. Pressione 1.Ler para ver o que ela guarda.',
    writeDone: 'Configurações gravadas: a placa guardou todos os valores.',
    verifyFailed: 'As configurações foram enviadas, mas a placa não pôde ser lida de novo para conferi-las. Pressione 1.Ler para ver o que ela guarda.',
    notKept: (names: string) => `A placa não guardou: ${names}.`,
    wroteReads: (label: string, wrote: string, reads: string) => `${label} (gravado ${wrote}, lido ${reads})`,
    unknown: 'desconhecido',
    empty: '(vazio)',
    notReadYet: 'não lido',
    callsignCut: (most: number, cut: string) => `A placa guarda no máximo ${most} caracteres: "${cut}" ficou de fora.`,
    callsignDropped: (dropped: string) => `A placa não envia "${dropped}": ficou de fora.`,
    portBack: (name: string) => `${name} foi conectada de novo e está escolhida. Pressione 1.Ler para ler a placa.`,
    portBackChoose: (name: string) => `${name} foi conectada de novo: escolha-a na lista Serial para usá-la.`,
    profileOffered: (name: string) => `${name} foi oferecido para download: o navegador o guarda na pasta de downloads, ou pergunta onde.`,
    profileOpened: (name: string) => `Perfil ${name} aberto. Pressione 2.Gravar para enviá-lo à placa.`,
    profileOpenedRead: (name: string) => `Perfil ${name} aberto. Leia a placa (Conectar ou 1.Ler) e pressione 2.Gravar para enviá-lo; a leitura mantém os valores do perfil.`,
    profileProblem: (name: string, problem: string) => `${name}: ${problem}`,
    profileUnreadable: (name: string) => `${name} não pôde ser lido.`,
    notJson: (line: number, column: number) => `não é um JSON válido (linha ${line}, coluna ${column})`,
    profileNotOpened: (name: string) => `${name} não foi aberto: a placa começou a ser lida ou gravada enquanto o arquivo carregava. Abra-o de novo quando terminar.`,
    profileOpenedMonitor: (name: string) => `Perfil ${name} aberto. Desligue o monitor (Monitor Serial) e pressione 2.Gravar para enviá-lo à placa.`,
    pickedWhileBusy: 'Nada foi lido: a página já estava usando a placa (leitura, gravação ou monitor) quando a porta foi escolhida. Quando terminar, escolha a porta na lista e pressione 1.Ler.',
    monitorOn: 'O monitor está ligado: o que a placa envia aparece abaixo. Pressione Monitor Serial de novo para desligá-lo.',
    monitorOff: 'O monitor foi desligado.',
    monitorAgain: (time: string) => `--- Monitor ligado de novo, ${time} ---`,
    writingNow: 'Gravando...',
    // What is wrong with a value, by kind; the ranges come from the board's rules.
    problems: {
        notWhole: (label: string, value: string, min: number, max: number) => `${label}: ${value} não é um número inteiro (${min} a ${max})`,
        outOfRange: (label: string, value: string, min: number, max: number) => `${label}: ${value} está fora da faixa (${min} a ${max})`,
        notFlag: (label: string, value: string) => `${label}: ${value} não é true nem false`,
        notChoice: (label: string, value: string, choices: string[]) => `${label}: ${value} não é ${choices.map((c) => `"${c}"`).join(' nem ')}`,
        notText: (label: string, value: string, most: number) => `${label}: ${value} não é um texto (0 a ${most} caracteres ASCII imprimíveis)`,
        notPrintable: (label: string, value: string, most: number) => `${label}: ${value ? `${value} ` : ''}tem um caractere fora do ASCII imprimível (0 a ${most} caracteres ASCII imprimíveis)`,
        tooLong: (label: string, value: string, most: number) => `${label}: ${value} é longo demais (0 a ${most} caracteres ASCII imprimíveis)`,
        notListed: (label: string, value: string, list: string, unit: string) => `${label}: ${value} não é um valor que a placa tenha (${list}${unit === 'minutes' ? ' minutos' : unit ? ` ${unit}` : ''})`,
        unknownKey: (key: string, known: string) => `${key}: chave desconhecida (conhecidas: ${known})`,
        badFormat: (value: string, version: number) => `format: ${value} não é um formato que este programa lê (${version})`,
        badComment: (value: string) => `comment: ${value} não é um texto`,
        notAnObject: (_english: string) => 'um perfil é um objeto JSON ({ "sensitivity": 12, ... })',
    },
    on: 'ligado',
    off: 'desligado',
};

export type Texts = typeof pt;

const en: Texts = {
    title: 'ROIP interface / VOX controller',
    language: 'Language',
    port: 'Port',
    noPort: '(no port)',
    connect: 'Connect',
    read: 'Read',
    write: 'Write',
    writeAnyway: 'Write even if nothing changed',
    saveProfile: 'Save profile',
    openProfile: 'Open profile',
    monitor: 'Monitor',
    pause: 'Pause',
    resume: 'Resume',
    clear: 'Clear',
    saveLog: 'Save monitor',
    fields: {
        sensitivity: 'Sensitivity',
        release_ms: 'Release (ms)',
        anti_loop_ms: 'Anti-loop (ms)',
        roger_beep: 'Roger beep',
        roger_tone: 'Roger tone',
        wave: 'Wave',
        debug: 'Debug',
        beacon: 'Beacon',
        callsign: 'Callsign',
        beacon_interval_min: 'Beacon interval (min)',
    },
    choices: {
        wave: { full: 'Full wave', half: 'Half wave' },
    },
    exactValue: (label: string) => `${label}: exact value`,
    tone: (n: number) => `Beep ${n}`,
    interval: (min: number) => `${min} min`,
    settingsGroup: 'Settings',
    beaconGroup: 'CW identifier',
    profilesGroup: 'Profiles',
    monitorGroup: 'Monitor',
    ready: 'Press Read to read the board.',
    readyChoose: 'Choose the board\'s port and press Read.',
    readyNoPort: 'Press Connect and choose the board\'s port.',
    choosePort: '(choose a port)',
    unplugged: (name: string) => `${name} (unplugged)`,
    boardOn: (name: string) => `Board read on ${name}`,
    boardHolds: (shown: string) => `board: ${shown}`,
    showBoard: 'Board\'s values',
    noWebSerial: 'This browser cannot reach serial ports. Open this page in Chrome, Edge or Opera (version 89 or newer) or in Firefox 151 or newer, on a computer.',
    noModule: (problem: string) => `The page could not load the board's rules (${problem}). WebAssembly may be turned off in this browser; open the page in Chrome, Edge or Opera, or allow WebAssembly.`,
    noPortList: (problem: string) => `The list of ports could not be read (${problem}). Press Connect to choose the port.`,
    unexpected: (problem: string) => `Something went wrong: ${problem}. Press Read to see what the board holds.`,
    pickerCancelled: 'No port was chosen. Press Connect and pick the board\'s port (often named "USB Serial", "CH340", "CP210x" or "FTDI").',
    openFailed: 'The serial port could not be opened. Another program or browser tab may hold it: close it and try again. On Windows, check the adapter\'s driver in Device Manager; on Linux, join the dialout group (sudo usermod -aG dialout $USER) and log in again.',
    openFailedUnplugged: (name: string) => `${name} was unplugged. Plug the adapter in again (or press Connect and choose another port), then press Read.`,
    portGone: (name: string) => `${name} was unplugged; no port is chosen now. Plug the adapter in again, or choose another port.`,
    reading: 'Reading the board...',
    readDone: 'Settings read.',
    keptEdits: (labels: string) => `Your changes were kept: ${labels}. Beside each is what the board holds; Write sends them, Board's values drops them.`,
    noAnswer: 'No answer from the board. Check that this is the board\'s port and that the board is powered.',
    malformed: (n: number) => `The board answered (${n} bytes), but its settings could not be read. The monitor shows what it sends.`,
    limited: (label: string, announced: number, shown: number) => `${label}: the board announced ${announced}, out of range; shown as ${shown}.`,
    unlisted: (label: string, index: number) => `${label}: the board announced index ${index}, which is not in the list; the value is unknown.`,
    beaconUnknown: 'The board did not announce its CW identifier; its values are unknown.',
    lostRead: 'The adapter went away during the read. Plug it in again and press Read.',
    lostWriteNothing: 'The adapter went away during the write, before the settings: nothing was written. Plug it in again and press Read.',
    lostWriteSettings: 'The adapter went away during the write, after the settings and before the beacon: the board may hold the new settings with its old beacon. Plug it in again, press Read, and write again.',
    lostWriteEverything: 'The adapter went away after the settings and the beacon were sent, before they could be checked. Plug it in again and press Read to see what the board kept.',
    lostMonitor: 'The adapter went away. The port was closed; plug it in again and start the monitor.',
    nothingChanged: 'No value changed; nothing was written.',
    notRead: 'Read the board on this port before writing.',
    unknownValues: (labels: string) => `Nothing was written: the board's value is unknown for ${labels}. Set them here, or open a profile that has them.`,
    refused: (problem: string) => `Nothing was written: ${problem}`,
    blankCallsign: 'The beacon is on with no callsign: the board would get six blanks as its callsign. Type the callsign, or press Write again to write it as it is.',
    stepWakeUp: 'Waking the board',
    stepSettings: 'Sending the settings',
    stepAcknowledgement: 'Checking the acknowledgement, sending the beacon',
    stepStored: 'Letting the board store them',
    stepVerify: 'Checking what the board kept',
    writeFailed: 'The board did not acknowledge the settings, so the beacon was not sent. It answered the read and took the settings text (it may have applied it). Press Read to see what it holds; check the port and the power.',
    writeDone: 'Settings written: the board kept every value.',
    verifyFailed: 'The settings were sent, but the board could not be read back to check them. Press Read to see what it holds.',
    notKept: (names: string) => `The board did not keep: ${names}.`,
    wroteReads: (label: string, wrote: string, reads: string) => `${label} (wrote ${wrote}, reads ${reads})`,
    unknown: 'unknown',
    empty: '(empty)',
    notReadYet: 'not read',
    callsignCut: (most: number, cut: string) => `The board keeps ${most} characters at most: "${cut}" was left out.`,
    callsignDropped: (dropped: string) => `The board cannot send "${dropped}": left out.`,
    portBack: (name: string) => `${name} is plugged in again and chosen. Press Read to read the board.`,
    portBackChoose: (name: string) => `${name} is plugged in again: choose it in the Port list to use it.`,
    profileOffered: (name: string) => `${name} was offered as a download: the browser keeps it in its downloads folder, or asks where.`,
    profileOpened: (name: string) => `Profile ${name} opened. Press Write to send it to the board.`,
    profileOpenedRead: (name: string) => `Profile ${name} opened. Read the board (Connect or Read), then press Write to send it; the read keeps the profile's values.`,
    profileProblem: (name: string, problem: string) => `${name}: ${problem}`,
    profileUnreadable: (name: string) => `${name} could not be read.`,
    notJson: (line: number, column: number) => `not valid JSON at line ${line}, column ${column}`,
    profileNotOpened: (name: string) => `${name} was not opened: a read or write began while the file loaded. Open it again once that ends.`,
    profileOpenedMonitor: (name: string) => `Profile ${name} opened. Press Write to send it to the board once the monitor stops (press Monitor to stop it).`,
    pickedWhileBusy: 'Nothing was read: the page was already busy with the board (a read, a write or the monitor) when the port was chosen. Once that ends, choose the port in the list and press Read.',
    monitorOn: 'The monitor is on: what the board sends shows below. Press Monitor again to stop it.',
    monitorOff: 'The monitor is off.',
    monitorAgain: (time: string) => `--- Monitor started again, ${time} ---`,
    writingNow: 'Writing...',
    problems: {
        notWhole: (label: string, value: string, min: number, max: number) => `${label}: ${value} is not a whole number (${min} to ${max})`,
        outOfRange: (label: string, value: string, min: number, max: number) => `${label}: ${value} is out of range (${min} to ${max})`,
        notFlag: (label: string, value: string) => `${label}: ${value} is not true or false`,
        notChoice: (label: string, value: string, choices: string[]) => `${label}: ${value} is not ${choices.map((c) => `"${c}"`).join(' or ')}`,
        notText: (label: string, value: string, most: number) => `${label}: ${value} is not a text (0 to ${most} printable ASCII characters)`,
        notPrintable: (label: string, value: string, most: number) => `${label}: ${value ? `${value} ` : ''}holds a character outside printable ASCII (0 to ${most} printable ASCII characters)`,
        tooLong: (label: string, value: string, most: number) => `${label}: ${value} is too long (0 to ${most} printable ASCII characters)`,
        notListed: (label: string, value: string, list: string, unit: string) => `${label}: ${value} is not a value the board has (${list}${unit ? ` ${unit}` : ''})`,
        unknownKey: (key: string, known: string) => `${key}: unknown key (known: ${known})`,
        badFormat: (value: string, version: number) => `format: ${value} is not a format this program reads (${version})`,
        badComment: (value: string) => `comment: ${value} is not a text`,
        notAnObject: (english: string) => english,
    },
    on: 'on',
    off: 'off',
};

export const texts: Record<Lang, Texts> = { pt, en };

// Keys come from the board's rules: "constructor" must not find an object's own.
const has = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

// A field as the page names it beside its control.
export function label(t: Texts, key: Key): string {
    return has(t.fields, key) ? t.fields[key] : key;
}

// A named choice's options as the page offers them: those the texts name first, in their order,
// then any others the board's rules list, by their own names.
export function choiceOptions(t: Texts, key: Key, names: readonly string[]): { name: string; text: string }[] {
    const named = has(t.choices, key) ? t.choices[key] : {};
    const ordered = [...Object.keys(named).filter((name) => names.includes(name)),
        ...names.filter((name) => !has(named, name))];
    return ordered.map((name) => ({ name, text: has(named, name) ? named[name] : name }));
}

// A choice by number, as its unit reads.
export function numberedChoice(t: Texts, unit: string, n: number): string {
    return unit === 'minutes' ? t.interval(n) : unit ? `${n} ${unit}` : String(n);
}

// The title of the group of fields that travel in this piece.
export function pieceTitle(t: Texts, piece: string): string {
    return piece === 'settings' ? t.settingsGroup : piece === 'beacon' ? t.beaconGroup : piece;
}

// ?lang= wins, then the browser's first language.
export function chooseLang(search: string, languages: readonly string[]): Lang {
    const asked = new URLSearchParams(search).get('lang');
    if (asked === 'pt' || asked === 'en')
        return asked;
    return (languages[0] ?? '').toLowerCase().startsWith('pt') ? 'pt' : 'en';
}

type Problems = Texts['problems'];

// The rules module says what is wrong in English, naming the field by its key. The page says it
// in its own language, naming the field as its control does; a text of a kind it does not know
// passes as the module wrote it.
const problemKinds: [RegExp, (p: Problems, name: string, value: string, board: BoardFacts, key: Key) => string][] = [
    [/^(.*) is not a whole number \(.*\)$/s, (p, name, value, board, key) => p.notWhole(name, value, ...range(board, key))],
    [/^(.*) is out of range \(.*\)$/s, (p, name, value, board, key) => p.outOfRange(name, value, ...range(board, key))],
    [/^(.*) is not true or false$/s, (p, name, value) => p.notFlag(name, value)],
    [/^(.*) is not ".*"$/s, (p, name, value, board, key) => p.notChoice(name, value, rule(board, key).choices.map(String))],
    [/^(.*) is not a text \(.*\)$/s, (p, name, value, board, key) => p.notText(name, value, rule(board, key).width)],
    [/^(?:(.*) )?holds a character outside printable ASCII \(.*\)$/s,
        (p, name, value, board, key) => p.notPrintable(name, value, rule(board, key).width)],
    [/^(.*) is too long \(.*\)$/s, (p, name, value, board, key) => p.tooLong(name, value, rule(board, key).width)],
    [/^(.*) is not a value the board has \(.*\)$/s,
        (p, name, value, board, key) => p.notListed(name, value, rule(board, key).choices.join(', '), rule(board, key).unit)],
];

function rule(board: BoardFacts, key: Key) {
    return board.fields.find((f) => f.key === key)!;
}

function range(board: BoardFacts, key: Key): [number, number] {
    return [rule(board, key).min, rule(board, key).max];
}

export function problemText(t: Texts, board: BoardFacts, problem: string): string {
    const p = t.problems;
    if (problem === board.profileNotAnObject)
        return p.notAnObject(problem);
    let m = /^(.*): unknown key \(known: (.*)\)$/s.exec(problem);
    if (m)
        return p.unknownKey(m[1], m[2]);
    m = /^format: (.*) is not a format this program reads \(.*\)$/s.exec(problem);
    if (m)
        return p.badFormat(m[1], board.formatVersion);
    m = /^comment: (.*) is not a text$/s.exec(problem);
    if (m)
        return p.badComment(m[1]);
    const key = board.fields.map((f) => f.key).find((k) => problem.startsWith(`${k}: `));
    if (!key)
        return problem;
    const rest = problem.slice(key.length + 2);
    for (const [pattern, say] of problemKinds) {
        const found = pattern.exec(rest);
        if (found)
            return say(p, label(t, key), found[1] ?? '', board, key);
    }
    return label(t, key) + problem.slice(key.length);
}
