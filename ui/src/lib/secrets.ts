// The one rule for names that hold a secret: which environment variables and
// headers are masked, hidden behind "Show" and treated as credentials.

export const SECRET_KEY_PATTERN = /(key|token|secret|pass|pwd|auth|credential|cookie|session|bearer|private)/i;

export function isSecretKey(name: string): boolean {
  return SECRET_KEY_PATTERN.test(name);
}
