// The CPU time of a browser and every process under it, for the web benchmarks.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

// CPU ticks of each process in the tree under `pid`, from /proc.
function treeTicks(pid) {
  const parent = new Map();
  const ticks = new Map();
  for (const p of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(p), Number(fields[1]));
      ticks.set(Number(p), Number(fields[11]) + Number(fields[12]));
    } catch { /* gone meanwhile */ }
  }
  const inTree = (p) => { for (let q = p; q > 1; q = parent.get(q) ?? 0) if (q === pid) return true; return false; };
  return new Map([...ticks].filter(([p]) => inTree(p)));
}

// The browser's CPU time from now until the returned function is called, in
// seconds. Counted process by process: one that ends meanwhile (a closed
// page's renderer) takes its earlier time with it, which a difference of two
// totals would count as negative.
function browserCpu(pid) {
  const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString());
  const start = treeTicks(pid);
  return () => {
    let total = 0;
    for (const [p, t] of treeTicks(pid)) total += t - (start.get(p) ?? 0);
    return total / hz;
  };
}

module.exports = { browserCpu };
