// Writes a realistic Claude Code settings file (~/.claude.json) of about the
// requested size: top-level settings, hundreds of projects, each with its
// settings, MCP servers and a long prompt history whose texts hold non-ASCII
// characters and characters that need escaping. Deterministic for a size.
//
//   node bench/generate_claude_json.mjs OUTPUT MEGABYTES
import fs from 'node:fs';

const [output, megabytesText] = process.argv.slice(2);
if (!output || !megabytesText) {
  console.error('usage: generate_claude_json.mjs OUTPUT MEGABYTES');
  process.exit(2);
}
const targetBytes = Number(megabytesText) * 1024 * 1024;

function makeRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const words = [
  'fix', 'the', 'failing', 'test', 'in', 'parser', 'refactor', 'module', 'please', 'add', 'a', 'button',
  'why', 'does', 'this', 'crash', 'when', 'I', 'run', 'build', 'café', 'naïve', 'Grüße', 'déjà', 'vu',
  '日本語', 'の', 'テスト', '中文', '测试', 'Ελληνικά', 'русский', 'текст', '🙂', '🚀', '✓', '→', '—',
  '"quoted"', 'C:\\Users\\ann', 'path/to/file.ts', '{"json": true}', 'line\nbreak', 'tab\there',
  'useEffect', 'async', 'await', 'TypeError:', 'undefined', 'is', 'not', 'a', 'function', '`code`',
];

function sentence(random, count) {
  const parts = [];
  for (let i = 0; i < count; i++) parts.push(words[Math.floor(random() * words.length)]);
  return parts.join(' ');
}

function uuid(random) {
  const hex = () => Math.floor(random() * 16).toString(16);
  const group = (n) => Array.from({ length: n }, hex).join('');
  return `${group(8)}-${group(4)}-4${group(3)}-a${group(3)}-${group(12)}`;
}

function server(random, index) {
  if (random() < 0.3) {
    return { type: 'http', url: `https://mcp.example.test/v${index}/mcp`, headers: { Authorization: `Bearer ${uuid(random)}` } };
  }
  return {
    type: 'stdio',
    command: random() < 0.5 ? 'npx' : 'uvx',
    args: ['-y', `@example/server-${index}`, '--root', `/Users/ann/data/${index}`],
    env: { API_KEY: uuid(random), LOG_LEVEL: 'info' },
  };
}

function historyEntry(random) {
  const entry = { display: sentence(random, 5 + Math.floor(random() * 40)), pastedContents: {} };
  if (random() < 0.08) {
    const lines = [];
    const count = 5 + Math.floor(random() * 60);
    for (let i = 0; i < count; i++) lines.push(`  ${sentence(random, 3 + Math.floor(random() * 12))};`);
    entry.pastedContents['1'] = { id: 1, type: 'text', content: lines.join('\n') };
  }
  return entry;
}

function project(random, index, historyLength) {
  const servers = {};
  const serverCount = Math.floor(random() * 4);
  for (let i = 0; i < serverCount; i++) servers[`server-${index}-${i}`] = server(random, i);
  const history = [];
  for (let i = 0; i < historyLength; i++) history.push(historyEntry(random));
  return {
    allowedTools: random() < 0.5 ? [] : ['Bash(npm test:*)', 'Edit', 'Read'],
    history,
    mcpContextUris: [],
    mcpServers: servers,
    enabledMcpjsonServers: [],
    disabledMcpjsonServers: random() < 0.2 ? ['legacy'] : [],
    hasTrustDialogAccepted: random() < 0.9,
    ignorePatterns: [],
    projectOnboardingSeenCount: Math.floor(random() * 5),
    hasClaudeMdExternalIncludesApproved: false,
    hasClaudeMdExternalIncludesWarningShown: false,
    lastCost: Math.round(random() * 1e6) / 1e4,
    lastAPIDuration: Math.floor(random() * 1e6),
    lastDuration: Math.floor(random() * 1e7),
    lastLinesAdded: Math.floor(random() * 500),
    lastLinesRemoved: Math.floor(random() * 200),
    lastTotalInputTokens: Math.floor(random() * 1e6),
    lastTotalOutputTokens: Math.floor(random() * 1e5),
    lastTotalCacheCreationInputTokens: Math.floor(random() * 1e5),
    lastTotalCacheReadInputTokens: Math.floor(random() * 1e6),
    lastSessionId: uuid(random),
    exampleFiles: ['src/index.ts', 'src/app.tsx', 'README.md'],
    exampleFilesGeneratedAt: 1717000000000 + Math.floor(random() * 1e9),
  };
}

function document(historyLength, projectCount) {
  const random = makeRandom(42);
  const projects = {};
  for (let i = 0; i < projectCount; i++) {
    const owner = i % 7 === 0 ? 'zoë' : 'ann';
    const folder = i % 5 === 0 ? `Projekte/Übung-${i}` : `code/project-${i}`;
    projects[`/Users/${owner}/${folder}`] = project(random, i, historyLength);
  }
  const tips = {};
  for (const tip of ['new-user-warmup', 'memory-command', 'theme-command', 'prompt-queue', 'shift-tab', 'git-worktrees'])
    tips[tip] = Math.floor(random() * 400);
  const mcpServers = {};
  for (let i = 0; i < 5; i++) mcpServers[`global-${i}`] = server(random, 100 + i);
  return {
    numStartups: 412,
    installMethod: 'npm-global',
    autoUpdates: true,
    theme: 'dark',
    tipsHistory: tips,
    promptQueueUseCount: 17,
    userID: uuid(random).replaceAll('-', '') + uuid(random).replaceAll('-', ''),
    firstStartTime: '2025-03-02T09:14:07.123Z',
    oauthAccount: { accountUuid: uuid(random), emailAddress: 'ann@example.test', organizationName: 'Ann’s Org' },
    hasCompletedOnboarding: true,
    lastOnboardingVersion: '1.0.30',
    subscriptionNoticeCount: 0,
    projects,
    mcpServers,
    cachedChangelog: Array.from({ length: 200 }, (_, i) => `## 1.0.${i}\n\n- ${sentence(random, 12)}`).join('\n\n'),
  };
}

// Two small renderings give the fixed part and the cost of one history
// entry per project; the history length then meets the target.
const projectCount = targetBytes >= 100 * 1024 * 1024 ? 600 : 300;
const bytesFor = (length) => Buffer.byteLength(JSON.stringify(document(length, projectCount), null, 2));
const [short, long] = [bytesFor(10), bytesFor(20)];
const perEntry = (long - short) / 10;
const historyLength = Math.max(1, Math.round(10 + (targetBytes - short) / perEntry));
const text = JSON.stringify(document(historyLength, projectCount), null, 2);
fs.writeFileSync(output, text);
console.log(`${output}: ${(Buffer.byteLength(text) / 1048576).toFixed(1)} MB, ${projectCount} projects, ${historyLength} history entries each`);
